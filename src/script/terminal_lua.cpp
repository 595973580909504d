/*
 * Tells scripts whether a file descriptor is a terminal.
 */
#include "terminal_lua.h"

#include <unistd.h>

#include "script_util.h"

static int lua_isatty(lua_State *L)
{
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1))
        lua_error(L, "isatty takes a file descriptor number");
    int fd = script_number_to_int(lua_tonumber(L, 1));
    bool terminal = isatty(fd) == 1;
    lua_settop(L, 0);
    // Zero results read as nil in the script, which counts as false.
    if (!terminal)
        return 0;
    lua_pushnumber(L, 1);
    return 1;
}

void lua_terminal_register(lua_State *L)
{
    lua_register(L, "isatty", lua_isatty);
}
