/*
 * Helpers that every script type's bindings share: argument checks and
 * conversions on the interpreter stack, and the one-number result. They
 * raise script errors through lua_error and keep no state.
 */
#ifndef SCRIPT_UTIL_H
#define SCRIPT_UTIL_H

#include "lua.h"

/* A script number as an int, truncated toward zero (NaN gives 0, values
 * beyond the int range its nearest end). */
int script_number_to_int(double d);

/* Whether the string at index is exactly name (a string with an embedded
 * zero never matches). */
int script_string_is(lua_State *L, int index, const char *name);

/* Empties the stack and leaves d as a host function's one result. */
int script_return_number(lua_State *L, double d);

/* The result of a handle's "gettable" method (the handle at 1): method
 * bound to the handle, or the error "Invalid method name" when it is null. */
int script_return_method(lua_State *L, lua_CFunction method);

/* Raises "Index out of range" unless index names a value on the stack. */
void script_check_index(lua_State *L, int index);

#endif
