/*
** Openers of the standard libraries: base, mathematics, input/output,
** strings and the reflexive debug interface.
*/
#ifndef lualib_h
#define lualib_h

#include "lua.h"

#define LUA_ALERT "_ALERT"

#ifdef __cplusplus
extern "C" {
#endif

void lua_baselibopen(lua_State *L);
void lua_mathlibopen(lua_State *L);
void lua_iolibopen(lua_State *L);
void lua_strlibopen(lua_State *L);
void lua_dblibopen(lua_State *L);

#ifdef __cplusplus
}
#endif

#endif
