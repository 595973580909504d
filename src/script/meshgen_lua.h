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
void meshgen_error_handler(void *arg, const char *msg);

/* Loads the netlist name (resolved through uses_manager when it is not
 * null). Returns the mesh, or null when the name cannot be resolved or
 * the netlist fails, or cannot be read. A mesh error after the netlist
 * has run destroys the mesh and is passed on as a script error; a netlist
 * that loads itself, directly or through others, is a script error that
 * names the chain of loads. The netlist functions work only while their
 * own load runs. */
mesh_t meshgen_load(lua_State *L, uses_manager_t uses_manager, const char *name,
                    model_mgr_t model_mgr, mesh_handler_t error_handler);

#endif
