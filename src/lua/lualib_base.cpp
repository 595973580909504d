/*
** The base library: error handling, calls and chunks, tags and tag
** methods, globals, conversions and the list functions.
*/
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lauxlib.h"
#include "luadebug.h"
#include "lualib.h"

/* _ALERT(s): writes s to stderr as it is. */
static int luaB__ALERT(lua_State *L) {
  fputs(luaL_check_string(L, 1), stderr);
  return 0;
}

/*
** The base error handler: "error: " + message + the position of the Lua
** function in which the error was detected + newline, sent to _ALERT.
*/
static int luaB__ERRORMESSAGE(lua_State *L) {
  luaL_check_string(L, 1);
  lua_getglobal(L, LUA_ALERT);
  if (lua_isfunction(L, -1)) {
    lua_Debug ar;
    lua_pushstring(L, "error: ");
    lua_pushvalue(L, 1);
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
      char buff[100];
      snprintf(buff, sizeof(buff), "\n  <%.70s: line %d>", ar.short_src, ar.currentline);
      lua_pushstring(L, buff);
      lua_concat(L, 2);
    }
    lua_pushstring(L, "\n");
    lua_concat(L, 3);
    lua_rawcall(L, 1, 0);
  }
  return 0;
}

static int luaB_call(lua_State *L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  const char *options = luaL_opt_string(L, 3, "");
  int handler = !lua_isnull(L, 4);
  /* the count is checked before the handler is installed, so that its
     errors leave the global handler alone; a count that does not fit an
     int reads as negative */
  int n = lua_getn(L, 2);
  luaL_arg_check(L, n >= 0, 2, "argument count out of range");
  long need = (long)n + 1 + (handler ? 5 - lua_gettop(L) : 0); /* f; the old handler at 5 */
  luaL_checkstack(L, need > INT_MAX ? INT_MAX : (int)need, "too many arguments");
  if (handler) { /* the old handler stays at index 5 while f runs */
    lua_settop(L, 4);
    lua_getglobal(L, LUA_ERRORMESSAGE);
    lua_pushvalue(L, 4);
    lua_setglobal(L, LUA_ERRORMESSAGE);
  }
  int oldtop = lua_gettop(L);
  lua_pushvalue(L, 1);
  for (int i = 0; i < n; i++) lua_rawgeti(L, 2, i + 1);
  int status = lua_call(L, n, LUA_MULTRET);
  if (handler) {
    lua_pushvalue(L, 5);
    lua_setglobal(L, LUA_ERRORMESSAGE);
  }
  if (status != 0) {
    if (strchr(options, 'x')) {
      lua_pushnil(L);
      return 1;
    }
    lua_error(L, NULL); /* propagate; the message was already shown */
  }
  if (strchr(options, 'p')) lua_error(L, "deprecated option `p' in `call'");
  return lua_gettop(L) - oldtop;
}

static int luaB_collectgarbage(lua_State *L) {
  lua_setgcthreshold(L, luaL_opt_int(L, 1, 0));
  return 0;
}

static int luaB_copytagmethods(lua_State *L) {
  lua_pushnumber(L, lua_copytagmethods(L, luaL_check_int(L, 1), luaL_check_int(L, 2)));
  return 1;
}

/* Results of dofile and dostring: the chunk's results, a fresh userdata
   when there are none, or nil and the kind of failure. */
static int passresults(lua_State *L, int status, int oldtop) {
  static const char *const errornames[] = {"ok", "run-time error", "file error",
                                           "syntax error", "memory error",
                                           "error in error handling"};
  if (status == 0) {
    int nresults = lua_gettop(L) - oldtop;
    if (nresults > 0) return nresults;
    lua_newuserdata(L, 0);
    return 1;
  }
  lua_pushnil(L);
  if (status < 0 || status > LUA_ERRERR) status = LUA_ERRRUN;
  lua_pushstring(L, errornames[status]);
  return 2;
}

static int luaB_dofile(lua_State *L) {
  const char *fname = luaL_opt_string(L, 1, NULL);
  int oldtop = lua_gettop(L);
  return passresults(L, lua_dofile(L, fname), oldtop);
}

static int luaB_dostring(lua_State *L) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  /* Byte 23 is refused as precompiled code; a chunk starting with ESC goes
     on to the loader, which detects binary chunks by itself. */
  if (*s == 23) lua_error(L, "`dostring' cannot run pre-compiled code");
  const char *chunkname = luaL_opt_string(L, 2, s);
  int oldtop = lua_gettop(L);
  return passresults(L, lua_dobuffer(L, s, l, chunkname), oldtop);
}

static int luaB_error(lua_State *L) {
  lua_error(L, luaL_opt_string(L, 1, NULL));
  return 0;
}

static int luaB_foreach(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  lua_pushnil(L); /* first key */
  while (lua_next(L, 1)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3); /* key */
    lua_pushvalue(L, -3); /* value */
    lua_rawcall(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 2); /* result and value; the key stays for lua_next */
  }
  return 0;
}

static int luaB_foreachi(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  int n = lua_getn(L, 1);
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, 2);
    lua_pushnumber(L, i);
    lua_rawgeti(L, 1, i);
    lua_rawcall(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

static int luaB_gcinfo(lua_State *L) {
  lua_pushnumber(L, lua_getgccount(L));
  lua_pushnumber(L, lua_getgcthreshold(L));
  return 2;
}

static int luaB_getglobal(lua_State *L) {
  lua_getglobal(L, luaL_check_string(L, 1));
  return 1;
}

static int luaB_gettagmethod(lua_State *L) {
  int tag = luaL_check_int(L, 1);
  const char *event = luaL_check_string(L, 2);
  if (strcmp(event, "gc") == 0)
    lua_error(L, "deprecated use: cannot get the `gc' tag method from Lua");
  lua_gettagmethod(L, tag, event);
  return 1;
}

static int luaB_globals(lua_State *L) {
  lua_getglobals(L); /* the old table is the result */
  if (!lua_isnull(L, 1)) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, 1);
    lua_setglobals(L);
  }
  return 1;
}

static int luaB_newtag(lua_State *L) {
  lua_pushnumber(L, lua_newtag(L));
  return 1;
}

static int luaB_next(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2); /* an absent key is nil: start */
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

static int luaB_print(lua_State *L) {
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_rawcall(L, 1, 1);
    const char *s = lua_tostring(L, -1);
    if (!s) lua_error(L, "`tostring' must return a string to `print'");
    if (i > 1) fputs("\t", stdout);
    fputs(s, stdout);
    lua_pop(L, 1);
  }
  fputs("\n", stdout);
  return 0;
}

static int luaB_rawget(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

static int luaB_rawset(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1; /* the table */
}

static int luaB_setglobal(lua_State *L) {
  const char *name = luaL_check_string(L, 1);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_setglobal(L, name);
  return 0;
}

static int luaB_settag(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int tag = luaL_check_int(L, 2);
  lua_settop(L, 1);
  lua_settag(L, tag);
  return 1; /* the table */
}

static int luaB_settagmethod(lua_State *L) {
  int tag = luaL_check_int(L, 1);
  const char *event = luaL_check_string(L, 2);
  luaL_arg_check(L, lua_isfunction(L, 3) || lua_isnil(L, 3), 3, "function or nil expected");
  if (strcmp(event, "gc") == 0)
    lua_error(L, "deprecated use: cannot set the `gc' tag method from Lua");
  lua_settop(L, 3);
  lua_gettagmethod(L, tag, event); /* the old method is the result */
  lua_pushvalue(L, 3);
  lua_settagmethod(L, tag, event);
  return 1;
}

static int luaB_tag(lua_State *L) {
  luaL_checkany(L, 1);
  lua_pushnumber(L, lua_tag(L, 1));
  return 1;
}

static int luaB_tonumber(lua_State *L) {
  int base = luaL_opt_int(L, 2, 10);
  if (base == 10) { /* the full number syntax */
    luaL_checkany(L, 1);
    if (lua_isnumber(L, 1)) {
      lua_pushnumber(L, lua_tonumber(L, 1));
      return 1;
    }
  } else {
    const char *s1 = luaL_check_string(L, 1);
    luaL_arg_check(L, 2 <= base && base <= 36, 2, "base out of range");
    char *s2;
    unsigned long n = strtoul(s1, &s2, base);
    if (s1 != s2) { /* at least one valid digit */
      while (isspace((unsigned char)*s2)) s2++;
      if (*s2 == '\0') {
        lua_pushnumber(L, (double)n);
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

static int luaB_tostring(lua_State *L) {
  char buff[64];
  switch (lua_type(L, 1)) {
  case LUA_TNUMBER:
    lua_pushstring(L, lua_tostring(L, 1));
    return 1;
  case LUA_TSTRING:
    lua_pushvalue(L, 1);
    return 1;
  case LUA_TTABLE:
    snprintf(buff, sizeof(buff), "table: %p", lua_topointer(L, 1));
    break;
  case LUA_TFUNCTION:
    snprintf(buff, sizeof(buff), "function: %p", lua_topointer(L, 1));
    break;
  case LUA_TUSERDATA:
    snprintf(buff, sizeof(buff), "userdata(%d): %p", lua_tag(L, 1), lua_touserdata(L, 1));
    break;
  case LUA_TNIL:
    lua_pushstring(L, "nil");
    return 1;
  default:
    luaL_argerror(L, 1, "value expected");
  }
  lua_pushstring(L, buff);
  return 1;
}

static int luaB_type(lua_State *L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
  return 1;
}

static int luaB_assert(lua_State *L) {
  luaL_checkany(L, 1);
  if (lua_isnil(L, 1))
    luaL_verror(L, "assertion failed!  %.90s", luaL_opt_string(L, 2, ""));
  return 0;
}

static int luaB_getn(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushnumber(L, lua_getn(L, 1));
  return 1;
}

/* Raw access with numeric keys that may lie outside the int range. */
static void rawgetnum(lua_State *L, double k) {
  lua_pushnumber(L, k);
  lua_rawget(L, 1);
}

static void rawsetnum(lua_State *L, double k) { /* t[k] = top, popped */
  lua_pushnumber(L, k);
  lua_insert(L, -2);
  lua_rawset(L, 1);
}

static void setn(lua_State *L, double n) {
  lua_pushstring(L, "n");
  lua_pushnumber(L, n);
  lua_rawset(L, 1);
}

static int luaB_tinsert(lua_State *L) {
  int v = lua_gettop(L); /* the value is the last argument */
  luaL_checktype(L, 1, LUA_TTABLE);
  double n = lua_getn(L, 1);
  double pos = v == 2 ? n + 1 : luaL_check_int(L, 2);
  setn(L, n + 1);
  for (; n >= pos; n--) {
    rawgetnum(L, n);
    rawsetnum(L, n + 1);
  }
  lua_pushvalue(L, v);
  rawsetnum(L, pos);
  return 0;
}

static int luaB_tremove(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = lua_getn(L, 1);
  double pos = luaL_opt_int(L, 2, n);
  if (n <= 0) return 0;
  lua_settop(L, 1);
  rawgetnum(L, pos); /* the result */
  for (; pos < n; pos++) {
    rawgetnum(L, pos + 1);
    rawsetnum(L, pos);
  }
  setn(L, n - 1);
  lua_pushnil(L);
  rawsetnum(L, n);
  return 1;
}

/*
** sort: a quicksort over t[1..n] with raw reads and writes. The choice of
** pivots and the order of comparisons are fixed, since they decide where
** equal elements end up and which calls a comparator sees.
*/

static void set2(lua_State *L, int i, int j) { /* t[i] = top, t[j] = below */
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

/* Is the value at a less than the one at b? (negative indices) */
static int sort_comp(lua_State *L, int a, int b) {
  if (lua_isnil(L, 2)) return lua_lessthan(L, a, b);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, a - 1);
  lua_pushvalue(L, b - 2);
  lua_rawcall(L, 2, 1);
  int res = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return res;
}

static void auxsort(lua_State *L, int lo, int up) {
  while (lo < up) {
    lua_rawgeti(L, 1, lo);
    lua_rawgeti(L, 1, up);
    if (sort_comp(L, -1, -2)) /* t[up] < t[lo]? */
      set2(L, lo, up);
    else
      lua_pop(L, 2);
    if (up - lo == 1) break;
    int m = lo + (up - lo) / 2;
    lua_rawgeti(L, 1, m);
    lua_rawgeti(L, 1, lo);
    if (sort_comp(L, -2, -1)) /* t[m] < t[lo]? */
      set2(L, m, lo);
    else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, up);
      if (sort_comp(L, -1, -2)) /* t[up] < t[m]? */
        set2(L, m, up);
      else
        lua_pop(L, 2);
    }
    if (up - lo == 2) break;
    lua_rawgeti(L, 1, m); /* the pivot P */
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, up - 1);
    set2(L, m, up - 1); /* t[m] = t[up-1], t[up-1] = P; P stays on the stack */
    int i = lo, j = up - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) { /* t[i] < P */
        if (i > up) lua_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) { /* P < t[j] */
        if (j < lo) lua_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3); /* P, t[i], t[j] */
        break;
      }
      set2(L, i, j);
    }
    lua_rawgeti(L, 1, up - 1);
    lua_rawgeti(L, 1, i);
    set2(L, up - 1, i);
    if (i - lo < up - i) { /* recurse into the smaller part */
      auxsort(L, lo, i - 1);
      lo = i + 1;
    } else {
      auxsort(L, i + 1, up);
      up = i - 1;
    }
  }
}

static int luaB_sort(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = lua_getn(L, 1);
  if (!lua_isnull(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2); /* an absent comparator is nil */
  auxsort(L, 1, n);
  return 0;
}

/* The functions of earlier versions: each raises an error naming itself. */
static int luaB_deprecated(lua_State *L) {
  luaL_verror(L, "function `%.20s' is deprecated", lua_tostring(L, -1));
  return 0;
}

static const struct luaL_reg base_funcs[] = {
    {LUA_ALERT, luaB__ALERT},
    {LUA_ERRORMESSAGE, luaB__ERRORMESSAGE},
    {"call", luaB_call},
    {"collectgarbage", luaB_collectgarbage},
    {"copytagmethods", luaB_copytagmethods},
    {"dofile", luaB_dofile},
    {"dostring", luaB_dostring},
    {"error", luaB_error},
    {"foreach", luaB_foreach},
    {"foreachi", luaB_foreachi},
    {"gcinfo", luaB_gcinfo},
    {"getglobal", luaB_getglobal},
    {"gettagmethod", luaB_gettagmethod},
    {"globals", luaB_globals},
    {"newtag", luaB_newtag},
    {"next", luaB_next},
    {"print", luaB_print},
    {"rawget", luaB_rawget},
    {"rawset", luaB_rawset},
    {"rawgettable", luaB_rawget},
    {"rawsettable", luaB_rawset},
    {"setglobal", luaB_setglobal},
    {"settag", luaB_settag},
    {"settagmethod", luaB_settagmethod},
    {"tag", luaB_tag},
    {"tonumber", luaB_tonumber},
    {"tostring", luaB_tostring},
    {"type", luaB_type},
    {"assert", luaB_assert},
    {"getn", luaB_getn},
    {"sort", luaB_sort},
    {"tinsert", luaB_tinsert},
    {"tremove", luaB_tremove},
};

void lua_baselibopen(lua_State *L) {
  luaL_openl(L, base_funcs);
  lua_pushstring(L, LUA_VERSION);
  lua_setglobal(L, "_VERSION");
  static const char *const deprecated[] = {"foreachvar", "nextvar", "rawgetglobal",
                                           "rawsetglobal"};
  for (const char *name : deprecated) {
    lua_pushstring(L, name);
    lua_pushcclosure(L, luaB_deprecated, 1);
    lua_setglobal(L, name);
  }
}
