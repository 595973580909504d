/*
 * Connects the module search manager to scripts. The manager's pointer is kept in the
 * interpreter's registry, where use and addpath look it up on each call, so it must be installed
 * before a script calls either. The registry does not own the manager.
 */
#include "uses_manager_lua.h"

#include <cstring>

static const char REGISTRY_KEY[] = "KAVLO uses manager";

enum { NAME_BUFFER = 256 };

void lua_set_usesmgr(lua_State *L, uses_manager_t uses_mgr)
{
    lua_getregistry(L);
    lua_pushstring(L, REGISTRY_KEY);
    lua_pushuserdata(L, uses_mgr);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

uses_manager_t lua_get_usesmgr(lua_State *L)
{
    lua_getregistry(L);
    lua_pushstring(L, REGISTRY_KEY);
    lua_rawget(L, -2);
    // An entry never set reads as nil and gives null, which installed_usesmgr turns into a script
    // error.
    uses_manager_t mgr = lua_isuserdata(L, -1) ? (uses_manager_t)lua_touserdata(L, -1) : NULL;
    lua_pop(L, 2);
    return mgr;
}

static uses_manager_t installed_usesmgr(lua_State *L)
{
    uses_manager_t mgr = lua_get_usesmgr(L);
    if (mgr == NULL)
        lua_error(L, "Uses manager not installed!\n");
    return mgr;
}

/* use(name, ...): runs each named script file found by the search. */
static int use_lua_file(lua_State *L)
{
    uses_manager_t mgr = installed_usesmgr(L);
    int nargs = lua_gettop(L);
    for (int i = 1; i <= nargs; ++i) {
        if (!lua_isstring(L, i))
            lua_error(L, "Invalid argument to 'use'");
        char buffer[NAME_BUFFER];
        const char *name = lua_tostring(L, i);
        size_t len = std::strlen(name);
        // 255 characters is the longest name that fits with its terminator.
        if (len >= sizeof buffer)
            lua_error(L, "Could not open file");
        // The search writes the found path over its buffer, so it works on a copy and not on Lua's
        // string.
        std::memcpy(buffer, name, len + 1);
        if (uses_manager_search(mgr, buffer, sizeof buffer) == NULL)
            lua_error(L, "Could not open file");
        int status = lua_dofile(L, buffer);
        // Drops whatever the file returned, so that the remaining names keep their positions.
        lua_settop(L, nargs);
        if (status != 0)
            lua_error(L, "Error opening file");
    }
    lua_settop(L, 0);
    return 0;
}

/* addpath(dir, ...): adds each directory to the search list. */
static int addpath_lua(lua_State *L)
{
    uses_manager_t mgr = installed_usesmgr(L);
    int nargs = lua_gettop(L);
    for (int i = 1; i <= nargs; ++i) {
        if (!lua_isstring(L, i))
            lua_error(L, "Invalid argument to 'addpath'");
        uses_manager_addpath(mgr, lua_tostring(L, i));
    }
    lua_settop(L, 0);
    return 0;
}

void lua_usesmgrlib(lua_State *L)
{
    lua_register(L, "use", use_lua_file);
    lua_register(L, "addpath", addpath_lua);
}
