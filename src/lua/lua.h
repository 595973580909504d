/*
** lua.h: public interface of the Lua 4.0 interpreter.
*/
#ifndef lua_h
#define lua_h

#include <stddef.h>

#define LUA_VERSION "Lua 4.0"
#define LUA_COPYRIGHT "Copyright (C) 1994-2000 TeCGraf, PUC-Rio"
#define LUA_AUTHORS "W. Celes, R. Ierusalimschy & L. H. de Figueiredo"

/* name of the global variable with the error handler */
#define LUA_ERRORMESSAGE "_ERRORMESSAGE"

/* pre-defined references */
#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)
#define LUA_REFREGISTRY 0

/* pre-defined tags */
#define LUA_ANYTAG (-1)
#define LUA_NOTAG (-2)

/* option for multiple returns in lua_call */
#define LUA_MULTRET (-1)

/* minimum stack available for a C function */
#define LUA_MINSTACK 20

/* largest stack size lua_open accepts (slots; the whole stack is allocated
   at once) */
#define LUA_MAXSTACKSIZE (1 << 24)

/* error codes for lua_do* and lua_call */
#define LUA_ERRRUN 1
#define LUA_ERRFILE 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
/* Highest status code. The base library's passresults indexes its errornames table with these
   values and maps anything above this one to LUA_ERRRUN, so a new code needs a new entry there. */
#define LUA_ERRERR 5

/* basic types */
#define LUA_TNONE (-1)
#define LUA_TUSERDATA 0
#define LUA_TNIL 1
#define LUA_TNUMBER 2
#define LUA_TSTRING 3
#define LUA_TTABLE 4
#define LUA_TFUNCTION 5

#ifndef LUA_API
#define LUA_API extern
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lua_State lua_State;
/* Arguments start at index 1, and the return value says how many values on top of the stack are
   results; whatever lies below them is discarded. */
typedef int (*lua_CFunction)(lua_State *L);

/* state manipulation */
LUA_API lua_State *lua_open(int stacksize);
LUA_API void lua_close(lua_State *L);

/* basic stack manipulation */
LUA_API int lua_gettop(lua_State *L);
/* A negative index counts from the top, so -3 drops two values. Raising the top fills the new
   slots with nil, which luaB_next and luaB_sort use to turn an absent argument into nil. */
LUA_API void lua_settop(lua_State *L, int index);
LUA_API void lua_pushvalue(lua_State *L, int index);
LUA_API void lua_remove(lua_State *L, int index);
LUA_API void lua_insert(lua_State *L, int index);
LUA_API int lua_stackspace(lua_State *L);

/* access functions */
LUA_API int lua_type(lua_State *L, int index);
LUA_API const char *lua_typename(lua_State *L, int t);
LUA_API int lua_isnumber(lua_State *L, int index);
LUA_API int lua_isstring(lua_State *L, int index);
LUA_API int lua_iscfunction(lua_State *L, int index);
LUA_API int lua_tag(lua_State *L, int index);

LUA_API int lua_equal(lua_State *L, int index1, int index2);
LUA_API int lua_lessthan(lua_State *L, int index1, int index2);

LUA_API double lua_tonumber(lua_State *L, int index);
/* Converts a number in place, so the stack slot itself becomes a string. Doing this to a key
   during a lua_next traversal would confuse the next step. Gives NULL for values that are neither
   string nor number. */
LUA_API const char *lua_tostring(lua_State *L, int index);
LUA_API size_t lua_strlen(lua_State *L, int index);
LUA_API lua_CFunction lua_tocfunction(lua_State *L, int index);
LUA_API void *lua_touserdata(lua_State *L, int index);
LUA_API const void *lua_topointer(lua_State *L, int index);

/* push functions (C -> stack) */
LUA_API void lua_pushnil(lua_State *L);
LUA_API void lua_pushnumber(lua_State *L, double n);
LUA_API void lua_pushlstring(lua_State *L, const char *s, size_t len);
LUA_API void lua_pushstring(lua_State *L, const char *s);
/* Pops n values and keeps them as upvalues. On each call they are pushed after the actual
   arguments, which is why luaB_deprecated finds its name at index -1. */
LUA_API void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n);
LUA_API void lua_pushusertag(lua_State *L, void *u, int tag);

/* get functions (Lua -> stack) */
LUA_API void lua_getglobal(lua_State *L, const char *name);
LUA_API void lua_gettable(lua_State *L, int index);
LUA_API void lua_rawget(lua_State *L, int index);
LUA_API void lua_rawgeti(lua_State *L, int index, int n);
LUA_API void lua_getglobals(lua_State *L);
LUA_API void lua_gettagmethod(lua_State *L, int tag, const char *event);
LUA_API int lua_getref(lua_State *L, int ref);
LUA_API void lua_newtable(lua_State *L);

/* set functions (stack -> Lua) */
LUA_API void lua_setglobal(lua_State *L, const char *name);
/* Takes the value from the top and the key below it, then pops both. A negative index is resolved
   while they are still there, so a table just beneath them is -3. */
LUA_API void lua_settable(lua_State *L, int index);
LUA_API void lua_rawset(lua_State *L, int index);
LUA_API void lua_rawseti(lua_State *L, int index, int n);
LUA_API void lua_setglobals(lua_State *L);
LUA_API void lua_settagmethod(lua_State *L, int tag, const char *event);
LUA_API int lua_ref(lua_State *L, int lock);

/* "do" functions (run Lua code) */
LUA_API int lua_call(lua_State *L, int nargs, int nresults);
/* Unlike lua_call, gives no status: an error in the called function propagates through the C
   caller, and code after the call doesn't run. */
LUA_API void lua_rawcall(lua_State *L, int nargs, int nresults);
LUA_API int lua_dofile(lua_State *L, const char *filename);
LUA_API int lua_dostring(lua_State *L, const char *str);
LUA_API int lua_dobuffer(lua_State *L, const char *buff, size_t size, const char *name);

/* garbage-collection functions (sizes in Kbytes) */
LUA_API int lua_getgcthreshold(lua_State *L);
LUA_API int lua_getgccount(lua_State *L);
LUA_API void lua_setgcthreshold(lua_State *L, int newthreshold);

/* miscellaneous functions */
LUA_API int lua_newtag(lua_State *L);
LUA_API int lua_copytagmethods(lua_State *L, int tagto, int tagfrom);
LUA_API void lua_settag(lua_State *L, int tag);

LUA_API void lua_error(lua_State *L, const char *s);

LUA_API void lua_unref(lua_State *L, int ref);

/* Pops a key and pushes the next key and its value, or pushes nothing and returns 0 at the end. A
   nil key starts the traversal. */
LUA_API int lua_next(lua_State *L, int index);
LUA_API int lua_getn(lua_State *L, int index);

LUA_API void lua_concat(lua_State *L, int n);

LUA_API void *lua_newuserdata(lua_State *L, size_t size);

#ifdef __cplusplus
}
#endif

/* some useful macros */
#define lua_pop(L, n) lua_settop(L, -(n)-1)

#define lua_register(L, n, f) (lua_pushcfunction(L, f), lua_setglobal(L, n))
#define lua_pushuserdata(L, u) lua_pushusertag(L, u, 0)
#define lua_pushcfunction(L, f) lua_pushcclosure(L, f, 0)
/* Works as an expression because lua_copytagmethods returns tagto, here the newly created tag. */
#define lua_clonetag(L, t) lua_copytagmethods(L, lua_newtag(L), (t))

#define lua_isfunction(L, n) (lua_type(L, n) == LUA_TFUNCTION)
#define lua_istable(L, n) (lua_type(L, n) == LUA_TTABLE)
#define lua_isuserdata(L, n) (lua_type(L, n) == LUA_TUSERDATA)
#define lua_isnil(L, n) (lua_type(L, n) == LUA_TNIL)
/* True only for an index with no value, not for an explicit nil: luaB_call treats a nil fourth
   argument as a handler that was given. */
#define lua_isnull(L, n) (lua_type(L, n) == LUA_TNONE)

#define lua_getregistry(L) lua_getref(L, LUA_REFREGISTRY)

#endif
