/*
 * Sparse matrices in scripts: a square matrix in compressed columns, as
 * the assembler makes it, held by a userdata of the sparse tag. Members:
 *
 *   S.n, S.nnz       order and number of stored entries
 *   S * X            the product with a dense matrix of S.n rows
 *   S.solve(B)       X with S X = B over the rows and columns of S that
 *                    hold an entry other than 0; X is 0 on the others
 *                    (for a mass matrix: on the variables without mass)
 *   S.definite()     1 when S (symmetric) is positive definite, else nil
 *   S.free()         releases the matrix
 *
 * solve and definite need the sparse solver ("SuperLU library not linked"
 * otherwise). As for factor handles, scripts hold a record that outlives
 * the matrix, so a freed handle stays a script error. The tag is made at
 * an interpreter's first sparse matrix.
 */
#ifndef SPARSE_LUA_H
#define SPARSE_LUA_H

#include "assemblem_csc.h"
#include "lua.h"

/* Pushes the handle; the script then owns A, which assembler_csc_free releases. */
void lua_sparse_push(lua_State *L, assemble_csc_t *A);

#endif
