/*
 * Script values for sparse LU factorizations. The sparse solver is not part
 * of this build: only the tag and the moves onto and off the stack exist.
 */
#ifndef SUPERLU_LUA_H
#define SUPERLU_LUA_H

#include "lua.h"

typedef struct superlu_struct *superlu_t;

void lua_superlu_register(lua_State *L);
void lua_superlu_push(lua_State *L, superlu_t matrix);
superlu_t lua_superlu_get(lua_State *L, int index);

#endif
