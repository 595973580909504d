/*
 * isatty(fd) for scripts: 1 when the file descriptor fd (0 standard
 * input, 1 standard output, 2 standard error) is a terminal, else nil.
 * The analyses show progress on the standard error stream only then.
 */
#ifndef TERMINAL_LUA_H
#define TERMINAL_LUA_H

#include "lua.h"

void lua_terminal_register(lua_State *L);

#endif
