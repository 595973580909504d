/*
 * Matrix Market files from scripts: the global mmwrite(name, A) writes a
 * dense matrix in array form; lua_mmwrite_csc writes a compressed-column
 * matrix in coordinate form for the mesh's own member.
 */
#ifndef MMWRITE_LUA_H
#define MMWRITE_LUA_H

#include "assemblem_csc.h"
#include "lua.h"

void lua_mmwrite_register(lua_State *L);
/* Writes A to the file name; a script error when it cannot be written. */
void lua_mmwrite_csc(lua_State *L, const char *name, const assemble_csc_t *A);

#endif
