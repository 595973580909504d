/*
 * Script side of the module search: the globals use and addpath, and the
 * interpreter registry entry that holds the search manager.
 */
#ifndef USES_MANAGER_LUA_H
#define USES_MANAGER_LUA_H

#include "lua.h"
#include "uses_manager.h"

void lua_set_usesmgr(lua_State *L, uses_manager_t uses_mgr);
uses_manager_t lua_get_usesmgr(lua_State *L);
void lua_usesmgrlib(lua_State *L);

#endif
