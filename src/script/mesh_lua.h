/*
 * Mesh objects in scripts: a loaded mesh as a userdata of the mesh tag,
 * whose members (print, vars, bc, R, R_csc, newton, mmwrite, draw, free,
 * nvars, nactive) are looked up through its "gettable" method and bound to it.
 *
 * Scripts hold a mesh through a reference record that outlives the mesh:
 * once the mesh is released the record reads as empty, and any later use
 * of the object, of a method taken from it or of one of its material
 * handles raises a script error instead of touching freed memory. The
 * records of an interpreter go when it closes.
 */
#ifndef MESH_LUA_H
#define MESH_LUA_H

#include "lua.h"
#include "mesh.h"

void lua_mesh_register(lua_State *L);
void lua_mesh_create(lua_State *L, mesh_t mesh);
mesh_t lua_mesh_get(lua_State *L, int i);

/* Pushes the reference record of mesh as a userdata of the given tag. */
void lua_mesh_pushref(lua_State *L, mesh_t mesh, int tag);
/* The mesh behind the reference record at stack index i; a script error
 * when the mesh has been released. */
mesh_t lua_mesh_fromref(lua_State *L, int i);
/* Releases mesh (mesh_destroy) and empties its reference record. */
void lua_mesh_release(mesh_t mesh);

/* Calls fn in protected mode with data as its one upvalue (a userdata of
 * tag 0) and returns the status of lua_call. A failure has been reported
 * by the interpreter when this returns; the caller tidies up and then
 * passes the failure on with lua_error(L, NULL). */
int lua_mesh_pcall(lua_State *L, lua_CFunction fn, void *data);

#endif
