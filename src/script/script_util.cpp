/*
 * Argument checks, conversions and result helpers for functions that scripts call.
 */
#include "script_util.h"

#include <climits>
#include <cmath>
#include <cstring>

int script_number_to_int(double d)
{
    if (std::isnan(d))
        return 0;
    // Converting a double outside the int range is undefined, so 1e10 must be caught before the
    // cast.
    if (d >= (double)INT_MAX)
        return INT_MAX;
    if (d <= (double)INT_MIN)
        return INT_MIN;
    return (int)d;
}

int script_string_is(lua_State *L, int index, const char *name)
{
    return lua_type(L, index) == LUA_TSTRING && lua_strlen(L, index) == std::strlen(name) &&
           std::memcmp(lua_tostring(L, index), name, lua_strlen(L, index)) == 0;
}

int script_return_number(lua_State *L, double d)
{
    lua_settop(L, 0);
    lua_pushnumber(L, d);
    return 1;
}

void script_check_index(lua_State *L, int index)
{
    int top = lua_gettop(L);
    // With three values, 1 to 3 and -3 to -1 pass.
    if (index == 0 || index > top || -index > top)
        lua_error(L, "Index out of range");
}

int script_return_method(lua_State *L, lua_CFunction method)
{
    if (method == nullptr)
        lua_error(L, "Invalid method name");
    // Only the handle stays, to become the closure's single upvalue.
    lua_settop(L, 1);
    lua_pushcclosure(L, method, 1);
    return 1;
}
