/*
** Auxiliary functions for building Lua libraries.
*/
#include "lauxlib.h"

#include <stdarg.h>
#include <limits>
#include <string.h>

#include "luadebug.h"

// Helpers that C functions use to check Lua arguments, register themselves, raise errors and build
// strings. The argument checks return a converted value or end in luaL_verror, which formats the
// message and hands it to lua_error. A string buffer starts with luaL_buffinit, gathers text in a
// fixed array, spills it to the Lua stack as partial strings counted in level, and ends with
// luaL_pushresult, which leaves one string.
int luaL_findstring(const char *name, const char *const list[]) {
  for (int i = 0; list[i]; i++)
    if (strcmp(list[i], name) == 0) return i;
  return -1;
}

void luaL_argerror(lua_State *L, int narg, const char *extramsg) {
  lua_Debug ar;
  const char *name = NULL;
  // Level 0 is the running function; if no name is found for it, the message shows "?".
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar)) name = ar.name;
  luaL_verror(L, "bad argument #%d to `%.50s' (%.100s)", narg, name ? name : "?",
              extramsg);
}

static void type_error(lua_State *L, int narg, int t) {
  char buff[50];
  // The precisions bound the text to 8 + 15 + 8 = 31 characters, so it fits in buff.
  snprintf(buff, sizeof(buff), "%.8s expected, got %.8s", lua_typename(L, t),
           lua_typename(L, lua_type(L, narg)));
  luaL_argerror(L, narg, buff);
}

void luaL_checkstack(lua_State *L, int space, const char *mes) {
  if (space > lua_stackspace(L)) luaL_verror(L, "stack overflow (%.30s)", mes);
}

void luaL_checktype(lua_State *L, int narg, int t) {
  if (lua_type(L, narg) != t) type_error(L, narg, t);
}

void luaL_checkany(lua_State *L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char *luaL_check_lstr(lua_State *L, int narg, size_t *len) {
  const char *s = lua_tostring(L, narg);
  // type_error raises an error, so the lines below run only with a non-null s.
  if (!s) type_error(L, narg, LUA_TSTRING);
  if (len) *len = lua_strlen(L, narg);
  return s;
}

const char *luaL_opt_lstr(lua_State *L, int narg, const char *def, size_t *len) {
  if (lua_isnull(L, narg)) {
    if (len) *len = def ? strlen(def) : 0;
    return def;
  }
  return luaL_check_lstr(L, narg, len);
}

double luaL_check_number(lua_State *L, int narg) {
  double d = lua_tonumber(L, narg);
  // A zero may be a real 0 or a failed conversion, so only then is the type looked at.
  if (d == 0 && !lua_isnumber(L, narg)) type_error(L, narg, LUA_TNUMBER);
  return d;
}

double luaL_opt_number(lua_State *L, int narg, double def) {
  return lua_isnull(L, narg) ? def : luaL_check_number(L, narg);
}

/* Truncation toward zero without undefined behaviour for values that do
   not fit: those (and NaN) become the minimum, like the x86 conversion. */
template <typename T> static T truncate_number(double d) {
  constexpr double lo = (double)std::numeric_limits<T>::min();
  constexpr double hi = -lo; /* 2^(bits-1), exactly representable */
  // For int, -2147483648.5 passes and truncates to the minimum. With a 64-bit long, lo - 1 rounds
  // back to lo, so lo itself takes the fallback, which gives the same value.
  if (d > lo - 1 && d < hi) return (T)d;
  return std::numeric_limits<T>::min();
}

int luaL_check_int(lua_State *L, int narg) {
  return truncate_number<int>(luaL_check_number(L, narg));
}

long luaL_check_long(lua_State *L, int narg) {
  return truncate_number<long>(luaL_check_number(L, narg));
}

int luaL_opt_int(lua_State *L, int narg, int def) {
  return lua_isnull(L, narg) ? def : luaL_check_int(L, narg);
}

long luaL_opt_long(lua_State *L, int narg, long def) {
  return lua_isnull(L, narg) ? def : luaL_check_long(L, narg);
}

void luaL_openlib(lua_State *L, const struct luaL_reg *l, int n) {
  for (int i = 0; i < n; i++) lua_register(L, l[i].name, l[i].func);
}

void luaL_verror(lua_State *L, const char *fmt, ...) {
  char buff[500];
  va_list argp;
  va_start(argp, fmt);
  // Longer messages are cut to 499 characters plus the terminator.
  vsnprintf(buff, sizeof(buff), fmt, argp);
  va_end(argp);
  lua_error(L, buff);
}

/*
** String buffers. Full buffers become strings on the stack ("levels");
** neighbouring levels are joined as soon as the lower one is not much
** longer than the upper one, so the stack use stays logarithmic.
*/

#define bufflen(B) ((size_t)((B)->p - (B)->buffer))
#define bufffree(B) ((size_t)(LUAL_BUFFERSIZE - bufflen(B)))

enum { LIMIT = LUA_MINSTACK / 2 };

static int emptybuffer(luaL_Buffer *B) {
  size_t l = bufflen(B);
  if (l == 0) return 0;
  lua_pushlstring(B->L, B->buffer, l);
  B->p = B->buffer;
  B->level++;
  return 1;
}

// Joins the top levels with one lua_concat. With lengths 100, 30, 50 from the bottom up, 50 > 30
// gives 80, and 80 > 100 fails, so two strings are joined and level drops from 3 to 2.
static void adjuststack(luaL_Buffer *B) {
  if (B->level > 1) {
    lua_State *L = B->L;
    int toget = 1; /* number of levels to join */
    size_t toplen = lua_strlen(L, -1);
    do {
      size_t l = lua_strlen(L, -(toget + 1));
      // At LIMIT or more remaining levels, strings are joined whatever their lengths, which caps
      // the stack slots used.
      if (B->level - toget + 1 >= LIMIT || toplen > l) {
        toplen += l;
        toget++;
      } else
        break;
    } while (toget < B->level);
    if (toget > 1) {
      lua_concat(L, toget);
      B->level = B->level - toget + 1;
    }
  }
}

char *luaL_prepbuffer(luaL_Buffer *B) {
  if (emptybuffer(B)) adjuststack(B);
  return B->buffer;
}

void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
  if (l <= bufffree(B)) {
    memcpy(B->p, s, l);
    B->p += l;
    return;
  }
  // Earlier text must be pushed first, since the levels are concatenated from the bottom up.
  emptybuffer(B);
  lua_pushlstring(B->L, s, l);
  B->level++;
  adjuststack(B);
}

void luaL_addstring(luaL_Buffer *B, const char *s) {
  luaL_addlstring(B, s, strlen(s));
}

void luaL_pushresult(luaL_Buffer *B) {
  emptybuffer(B);
  // With nothing added, an empty string is pushed so that the caller still gets one value.
  if (B->level == 0)
    lua_pushlstring(B->L, "", 0);
  else if (B->level > 1)
    lua_concat(B->L, B->level);
  B->level = 1;
}

void luaL_addvalue(luaL_Buffer *B) {
  lua_State *L = B->L;
  size_t vl = lua_strlen(L, -1);
  if (vl <= bufffree(B)) { /* fits into the buffer */
    memcpy(B->p, lua_tostring(L, -1), vl);
    B->p += vl;
    // Popped only after the copy, because the stack slot keeps the string alive.
    lua_pop(L, 1);
  } else {
    if (emptybuffer(B)) lua_insert(L, -2); /* keep the value on top */
    B->level++;
    adjuststack(B);
  }
}

void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
  B->L = L;
  B->p = B->buffer;
  B->level = 0;
}
