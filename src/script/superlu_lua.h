/*
 * Sparse LU factorizations in scripts: a factor handle as a userdata of
 * the SuperLU tag, whose members are reached like a dense matrix's:
 * F.solve(B) gives a new dense matrix X with A X = B, F.free() releases
 * the factorization, F.n and F.nnz read its order and the number of
 * entries of the matrix it was made from.
 *
 * Scripts hold a reference record instead of the factorization itself.
 * The record is emptied on free and kept for the rest of the process, so
 * that any later use of the handle, or of a method taken from it, is a
 * script error and never reaches released memory.
 */
#ifndef SUPERLU_LUA_H
#define SUPERLU_LUA_H

#include "linalg.h"
#include "lua.h"

void lua_superlu_register(lua_State *L);
/* Pushes the handle; the script then owns the factorization. */
void lua_superlu_push(lua_State *L, superlu_t matrix);
/* The live factorization at index; a script error for another value
 * ("Variable is not a SuperLU matrix") or a freed one. */
superlu_t lua_superlu_get(lua_State *L, int index);

#endif
