/*
 * Dense script matrices: m x n doubles stored by columns with a leading
 * dimension, so that a block of a matrix can be handed out as a view that
 * shares the parent's storage. Scripts see a matrix as a userdata of the
 * matrix tag; calls, indexing and arithmetic go through its tag methods.
 *
 * Every matrix made here is tracked until it is freed, and every view
 * until its own free; a script that touches a freed matrix, or a view of
 * a freed parent, gets a script error instead of reaching released
 * storage. Matrices that are never freed stay allocated, as scripts
 * release them explicitly. A script's handle is a small record of its own
 * that outlives the matrix and is never reused, so a freed handle stays
 * freed whatever is allocated later.
 *
 * A matrix carries pivots only while its entries are the LU factors they
 * belong to: a write into storage that it shares with other matrices (its
 * parent, its views, their views) drops the pivots of all of them.
 */
#ifndef MATRIX_LUA_H
#define MATRIX_LUA_H

#include "lua.h"

struct lua_matrix_struct {
    int owns_data;   /* 1: data belongs to this matrix; 0: a view */
    int m;
    int n;
    int ld;          /* distance between the starts of two columns */
    double *data;    /* entry (i, j), 1-based: data[(j-1)*ld + (i-1)] */
    int *ipiv;       /* m pivot indices of an LU factorization, or null */
};
typedef struct lua_matrix_struct *lua_matrix_t;

/* A new zero m x n matrix; asserts that it could be allocated. */
lua_matrix_t lua_matrix_create(int m, int n);
/* The same, or the script error "Not enough memory for a m x n matrix"
 * when its storage cannot be allocated or its byte count cannot be
 * represented. */
lua_matrix_t lua_matrix_alloc(lua_State *L, int m, int n);
void lua_matrix_destroy(lua_matrix_t self);
lua_matrix_t lua_matrix_slice(lua_matrix_t A, int i1, int i2, int j1, int j2);

void lua_matrix_push(lua_State *L, lua_matrix_t matrix);
lua_matrix_t lua_matrix_get(lua_State *L, int index);
void lua_matrix_register(lua_State *L);

/* Prints A through the script's global print, six columns per block. */
void print_matrix(lua_State *L, lua_matrix_t A);

#endif
