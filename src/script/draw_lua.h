/*
 * The mesh's draw member in a build with drawing back ends: pictures of
 * the device written to files, the format chosen by the name's extension.
 * There is no window display.
 */
#ifndef DRAW_LUA_H
#define DRAW_LUA_H

#include "lua.h"
#include "matrix_lua.h"
#include "mesh.h"

/* Draws mesh after the draw member's argument checks: name (null when
 * none was given), the state A (nactive x 1, or null for the undeformed
 * device) and the stack index of an options table (0 for none). Raises a
 * script error for no name, an unknown extension, a bad option or a file
 * that cannot be written; empties the stack otherwise. */
void lua_draw_file(lua_State *L, mesh_t mesh, const char *name, lua_matrix_t A, int options);

#endif
