/*
** Auxiliary functions for building Lua libraries: argument checking,
** library registration, error raising and string buffers.
*/
#ifndef lauxlib_h
#define lauxlib_h

#include <stddef.h>
#include <stdio.h>

#include "lua.h"

#ifdef __cplusplus
extern "C" {
#endif

struct luaL_reg {
  const char *name;
  lua_CFunction func;
};

/* Registers the n functions of l as globals. */
void luaL_openlib(lua_State *L, const struct luaL_reg *l, int n);
#define luaL_openl(L, a) luaL_openlib(L, (a), (int)(sizeof(a) / sizeof(a[0])))

/* Raises "bad argument #numarg to `name' (extramsg)"; never returns. */
void luaL_argerror(lua_State *L, int numarg, const char *extramsg);
#define luaL_arg_check(L, cond, numarg, extramsg) \
  ((void)((cond) || (luaL_argerror(L, (numarg), (extramsg)), 0)))

const char *luaL_check_lstr(lua_State *L, int numArg, size_t *len);
const char *luaL_opt_lstr(lua_State *L, int numArg, const char *def, size_t *len);
double luaL_check_number(lua_State *L, int numArg);
double luaL_opt_number(lua_State *L, int numArg, double def);

#define luaL_check_string(L, n) (luaL_check_lstr(L, (n), NULL))
#define luaL_opt_string(L, n, d) (luaL_opt_lstr(L, (n), (d), NULL))
/* Numbers truncated toward zero; values out of range (and NaN) give the
   type's minimum, as the hardware conversion does. */
int luaL_check_int(lua_State *L, int numArg);
long luaL_check_long(lua_State *L, int numArg);
int luaL_opt_int(lua_State *L, int numArg, int def);
long luaL_opt_long(lua_State *L, int numArg, long def);

/* Exact type check of argument narg ("T expected, got U"). */
void luaL_checktype(lua_State *L, int narg, int t);
/* Argument narg must be present ("value expected"). */
void luaL_checkany(lua_State *L, int narg);
/* Raises "stack overflow (msg)" when fewer than space slots remain. */
void luaL_checkstack(lua_State *L, int space, const char *msg);

/* Formats the message into 500 bytes and raises it with lua_error. */
void luaL_verror(lua_State *L, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Index of name in the NULL-terminated list, or -1. */
int luaL_findstring(const char *name, const char *const list[]);

/*
** String buffers. A buffer keeps its partial strings on the stack, so
** between luaL_buffinit and luaL_pushresult the caller must leave the
** stack above the buffer's starting point alone (luaL_addvalue pops the
** string it appends).
*/
#define LUAL_BUFFERSIZE BUFSIZ

typedef struct luaL_Buffer {
  char *p; /* current position in buffer */
  int level; /* number of partial strings on the stack */
  lua_State *L;
  char buffer[LUAL_BUFFERSIZE];
} luaL_Buffer;

#define luaL_putchar(B, c) \
  ((void)((B)->p < &(B)->buffer[LUAL_BUFFERSIZE] || luaL_prepbuffer(B)), \
   (*(B)->p++ = (char)(c)))
#define luaL_addsize(B, n) ((B)->p += (n))

void luaL_buffinit(lua_State *L, luaL_Buffer *B);
char *luaL_prepbuffer(luaL_Buffer *B);
void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l);
void luaL_addstring(luaL_Buffer *B, const char *s);
void luaL_addvalue(luaL_Buffer *B);
void luaL_pushresult(luaL_Buffer *B);

#ifdef __cplusplus
}
#endif

#endif
