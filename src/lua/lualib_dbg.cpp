/*
** The debug library: the debug interface seen from Lua. getinfo describes
** a function or a level of the stack, getlocal/setlocal reach the locals of
** a level, setcallhook/setlinehook install Lua functions as hooks. The hook
** functions live in the registry; the hooks themselves are C functions that
** call them (with the event name, or the line number).
*/
#include <string.h>

#include "lauxlib.h"
#include "luadebug.h"
#include "lualib.h"

#define CALLHOOK_KEY "debug call hook"
#define LINEHOOK_KEY "debug line hook"

static void settabss(lua_State *L, const char *i, const char *v) {
  lua_pushstring(L, i);
  lua_pushstring(L, v);
  lua_settable(L, -3);
}

static void settabsi(lua_State *L, const char *i, int v) {
  lua_pushstring(L, i);
  lua_pushnumber(L, v);
  lua_settable(L, -3);
}

/* getinfo(f or level [, what]): a table of what the options ask (all by
   default); nil for a level beyond the stack. */
static int getinfo(lua_State *L) {
  lua_Debug ar;
  const char *options = luaL_opt_string(L, 2, "flnSu");
  char buff[20];
  if (lua_isnumber(L, 1)) {
    if (!lua_getstack(L, (int)lua_tonumber(L, 1), &ar)) {
      lua_pushnil(L);
      return 1;
    }
  } else if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
    buff[0] = '>';
    strncpy(buff + 1, options, sizeof(buff) - 2);
    buff[sizeof(buff) - 1] = '\0';
    options = buff;
  } else {
    luaL_argerror(L, 1, "function or level expected");
  }
  if (!lua_getinfo(L, options, &ar)) luaL_argerror(L, 2, "invalid option");
  lua_newtable(L);
  for (; *options; options++) {
    switch (*options) {
    case 'S':
      settabss(L, "source", ar.source);
      settabss(L, "short_src", ar.short_src);
      settabsi(L, "linedefined", ar.linedefined);
      settabss(L, "what", ar.what);
      break;
    case 'l':
      settabsi(L, "currentline", ar.currentline);
      break;
    case 'u':
      settabsi(L, "nups", ar.nups);
      break;
    case 'n':
      if (ar.name) settabss(L, "name", ar.name);
      settabss(L, "namewhat", ar.namewhat);
      break;
    case 'f': /* lua_getinfo pushed the function below the table */
      lua_pushstring(L, "func");
      lua_pushvalue(L, -3);
      lua_settable(L, -3);
      break;
    }
  }
  return 1;
}

static void checklevel(lua_State *L, lua_Debug *ar) {
  if (!lua_getstack(L, luaL_check_int(L, 1), ar)) luaL_argerror(L, 1, "level out of range");
}

/* getlocal(level, n): the name and value of local n, or nil. */
static int getlocal(lua_State *L) {
  lua_Debug ar;
  checklevel(L, &ar);
  const char *name = lua_getlocal(L, &ar, luaL_check_int(L, 2));
  if (name == NULL) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushstring(L, name);
  lua_insert(L, -2);
  return 2;
}

/* setlocal(level, n, value): the local's name, or nil. */
static int setlocal(lua_State *L) {
  lua_Debug ar;
  checklevel(L, &ar);
  int n = luaL_check_int(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  const char *name = lua_setlocal(L, &ar, n);
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

/* Calls the hook function stored under key with the value on the top. */
static void callhookf(lua_State *L, const char *key) {
  lua_getregistry(L);
  lua_pushstring(L, key);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_insert(L, -2);
    lua_rawcall(L, 1, 0);
  } else {
    lua_pop(L, 2);
  }
}

static void callhook(lua_State *L, lua_Debug *ar) {
  lua_pushstring(L, ar->event);
  callhookf(L, CALLHOOK_KEY);
}

static void linehook(lua_State *L, lua_Debug *ar) {
  lua_pushnumber(L, ar->currentline);
  callhookf(L, LINEHOOK_KEY);
}

/* Installs argument 1 (nothing or nil: no hook) and returns the old one. */
static int sethook(lua_State *L, const char *key, lua_Hook hook,
                   lua_Hook (*set)(lua_State *, lua_Hook)) {
  lua_settop(L, 1);
  if (lua_isnil(L, 1))
    set(L, NULL);
  else if (lua_isfunction(L, 1))
    set(L, hook);
  else
    luaL_argerror(L, 1, "function expected");
  lua_getregistry(L);
  lua_pushstring(L, key);
  lua_rawget(L, -2); /* the old hook */
  lua_pushstring(L, key);
  lua_pushvalue(L, 1);
  lua_rawset(L, 2);
  return 1;
}

static int setcallhook(lua_State *L) { return sethook(L, CALLHOOK_KEY, callhook, lua_setcallhook); }
static int setlinehook(lua_State *L) { return sethook(L, LINEHOOK_KEY, linehook, lua_setlinehook); }

static const struct luaL_reg dblib[] = {
    {"getlocal", getlocal},       {"getinfo", getinfo},         {"setcallhook", setcallhook},
    {"setlinehook", setlinehook}, {"setlocal", setlocal},
};

void lua_dblibopen(lua_State *L) { luaL_openl(L, dblib); }
