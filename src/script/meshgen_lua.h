/*
 * Netlist loader: runs a netlist file with the functions node,
 * node_position, material, element and postload installed as globals,
 * turns their table arguments into the mesh's parameter lists, and then
 * numbers, places and prescribes the loaded mesh.
 */
#ifndef MESHGEN_LUA_H
#define MESHGEN_LUA_H

#include "lua.h"
#include "mesh.h"
#include "modelmgr.h"
#include "uses_manager.h"

/* Mesh error handler: raises msg as a script error of the interpreter arg. */
void error_handler(void *arg, const char *msg);

/* Loads the netlist name (resolved through uses_manager when it is not
 * null). Returns the mesh, or null when the name cannot be resolved or
 * the netlist fails. A mesh error after the netlist has run destroys the
 * mesh and is passed on as a script error. */
mesh_t mesh_lua_load(lua_State *L, uses_manager_t uses_manager, const char *name,
                     model_mgr_t model_mgr, mesh_handler_t error_handler);

void lua_meshgen_register(lua_State *L, mesh_t mesh);
void lua_meshgen_unregister(lua_State *L);
void lua_meshgen_add_table(lua_State *L, mesh_t mesh);
void lua_meshgen_rm_table(lua_State *L);
void mesh_lua_register(lua_State *L, mesh_t mesh, const char *name, lua_CFunction fn);
void mesh_lua_unregister(lua_State *L, const char *name);
void postload(lua_State *L);

#endif
