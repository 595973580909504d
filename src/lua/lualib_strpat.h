/*
** Pattern matching of the string library: strfind and gsub with the
** patterns of the manual's section on string manipulation (classes, sets,
** repetitions, anchors, captures, back references, balanced pairs).
** Patterns are C strings (%z stands for a zero byte); subjects may hold
** any byte. Positions are 1-based, negative ones count from the end.
*/
#ifndef lualib_strpat_h
#define lualib_strpat_h

#include <stddef.h>

#include "lua.h"

/* The absolute position of pos in a string of len bytes (-1 is the last). */
long strpat_posrelat(long pos, size_t len);

/* strfind(s, pattern [, init [, plain]]) */
int strpat_find(lua_State *L);
/* gsub(s, pattern, repl [, n]) */
int strpat_gsub(lua_State *L);

#endif
