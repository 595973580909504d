/*
** ldo.cpp: calls, errors, protected execution and chunk loading.
*/
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lobject.h"

// Opens and closes call frames and carries errors back to the protected call around them.
// luaD_precall runs a C function to its end, but returns the frame of a Lua function, which
// luaD_call then gives to luaV_execute; luaD_poscall moves results down to the function's slot.
// Errors go to the handler first and are then thrown as a status that protect catches, restoring
// frame, stack and counters. Loading uses the same protection: the parser leaves a closure on the
// stack, which lua_call runs.
#define MAXCCALLS 1200 /* nesting of calls through the host stack */

[[noreturn]] static void luaD_throw(lua_State *, int status) { throw lua_longjmp{status}; }

// Hooks are off while the hook runs, so calls it makes do not trigger it again. If it raises an
// error, protect restores allowhooks.
void luaD_callhook(lua_State *L, CallInfo *ci, const char *event) {
  if (!L->callhook || !L->allowhooks) return;
  TValue *oldtop = L->top;
  lua_Debug ar;
  ar.event = event;
  ar._ci = (int)(ci - L->base_ci);
  L->allowhooks = false;
  L->callhook(L, &ar);
  L->allowhooks = true;
  L->top = oldtop;
}

// Unlike luaD_callhook this tests nothing: the caller must know that a line hook is set and hooks
// are allowed.
void luaD_linehook(lua_State *L, CallInfo *ci, int line) {
  TValue *oldtop = L->top;
  lua_Debug ar;
  ar.event = "line";
  ar.currentline = line;
  ar._ci = (int)(ci - L->base_ci);
  L->allowhooks = false;
  L->linehook(L, &ar);
  L->allowhooks = true;
  L->top = oldtop;
}

/* calls the error handler with message msg, if there is room for it */
static void callerrorhandler(lua_State *L, const char *msg) {
  const TValue *em = luaH_getstr(L->gt, luaS_new(L, LUA_ERRORMESSAGE));
  if (!ttisfunction(em) || L->top + 2 > L->stack_last) return;
  L->top[0] = *em;
  setstr(L->top + 1, luaS_new(L, msg));
  L->top += 2;
  luaD_call(L, L->top - 2, 0);
}

// Does not return, and callers rely on that. With no protected call to catch a throw, the process
// exits; the handler is skipped for memory errors because calling it allocates strings.
void luaD_breakrun(lua_State *L, int status) {
  if (L->npcalls > 0) luaD_throw(L, status);
  if (status != LUA_ERRMEM) callerrorhandler(L, "unable to recover; exiting\n");
  std::exit(EXIT_FAILURE);
}

void luaD_error(lua_State *L, const char *s) {
  if (s) callerrorhandler(L, s);
  luaD_breakrun(L, LUA_ERRRUN);
}

// The first overflow raises the limit by EXTRA_STACK so that the handler has room to run. Another
// one while the limit is raised ends with LUA_ERRERR; protect lowers the limit again.
void luaD_stackoverflow(lua_State *L) {
  if (L->stack_last == L->stack_normal) {
    L->stack_last = L->stack_normal + EXTRA_STACK;
    luaD_error(L, "stack overflow");
  }
  luaD_breakrun(L, LUA_ERRERR);
}

/* calls the "function" method of a non-function value at func */
static void tryfuncTM(lua_State *L, TValue *func) {
  const TValue *tm = luaT_gettmbyObj(L, func, TM_FUNCTION);
  if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
  if (L->top >= L->stack_last) luaD_stackoverflow(L);
  // Shifts from the top down so that no slot is overwritten before it is copied. The called value
  // becomes the first argument: f, a, b turns into tm, f, a, b.
  for (TValue *p = L->top; p > func; p--) *p = p[-1];
  L->top++;
  *func = *tm;
}

// Gathers the arguments beyond nfixargs into a table with their count in "n". With nfixargs 1 and
// three arguments, two go into the table at base + 1 and top becomes base + 2. Missing fixed
// arguments are filled with nil, and the table is then empty with n = 0.
static void adjust_varargs(lua_State *L, TValue *base, int nfixargs) {
  int nvararg = (int)(L->top - base) - nfixargs;
  if (nvararg < 0) {
    for (; nvararg < 0; nvararg++) setnil(L->top++);
    nvararg = 0;
  }
  Table *htab = luaH_new(L, 0);
  TValue *firstvar = base + nfixargs;
  for (int i = 0; i < nvararg; i++) *luaH_setnum(L, htab, i + 1) = firstvar[i];
  setnum(luaH_setstr(L, htab, L->nstr), nvararg);
  settab(firstvar, htab);
  L->top = firstvar + 1;
}

// Returns the new frame of a Lua function still to be run, or null when a C function has already
// run and its results are in place from func on.
CallInfo *luaD_precall(lua_State *L, TValue *func, int nresults, uint8_t flags) {
  if (!ttisfunction(func)) tryfuncTM(L, func);
  if (L->ci >= L->end_ci) luaD_stackoverflow(L);
  Closure *cl = func->cl;
  if (!cl->isC) {
    Proto *p = cl->p;
    TValue *base = func + 1;
    /* the room is checked above the arguments as passed, before they are
       adjusted to the parameters */
    ptrdiff_t room = L->stack_last - L->top;
    if (p->is_vararg) adjust_varargs(L, base, p->numparams);
    else {
      TValue *lim = base + p->numparams;
      while (L->top < lim) setnil(L->top++);
      L->top = lim;
    }
    CallInfo *ci = ++L->ci;
    ci->func = func;
    ci->base = base;
    ci->savedpc = p->code;
    ci->nresults = nresults;
    ci->flags = CI_LUA | flags | (L->linehook ? CI_LINEHOOK : 0);
    if (room < p->maxstacksize + FRAME_EXTRA) luaD_stackoverflow(L);
    if (L->callhook) {
      ci->flags |= CI_CALLHOOK;
      luaD_callhook(L, ci, "call");
    }
    return ci;
  }
  CallInfo *ci = ++L->ci;
  ci->func = func;
  ci->base = func + 1;
  ci->savedpc = nullptr;
  ci->nresults = nresults;
  ci->flags = flags;
  if (L->stack_last - L->top < LUA_MINSTACK + cl->nupvalues) luaD_stackoverflow(L);
  // Upvalues follow the arguments: with two arguments and one upvalue, the C function finds the
  // upvalue at base[2].
  for (int i = 0; i < cl->nupvalues; i++) *L->top++ = cl->upvalue[i];
  if (L->callhook) {
    ci->flags |= CI_CALLHOOK;
    luaD_callhook(L, ci, "call");
  }
  int n = (*cl->f)(L);
  luaD_poscall(L, L->top - n);
  return nullptr;
}

void luaD_poscall(lua_State *L, TValue *firstResult) {
  CallInfo *ci = L->ci;
  // The hook runs while the frame is still current, and before the results are moved.
  if (L->callhook && (ci->flags & CI_CALLHOOK)) luaD_callhook(L, ci, "return");
  TValue *res = ci->func;
  int wanted = ci->nresults;
  L->ci = ci - 1;
  TValue *top = L->top;
  if (wanted == LUA_MULTRET) {
    for (; firstResult < top; res++, firstResult++) setobj(res, firstResult);
  } else {
    // Wanting 3 with 1 result copies one and adds two nils; wanting 1 with 3 results keeps the
    // first.
    for (; wanted > 0 && firstResult < top; wanted--, res++, firstResult++) setobj(res, firstResult);
    for (; wanted > 0; wanted--) setnil(res++);
  }
  L->top = res;
}

void luaD_call(lua_State *L, TValue *func, int nresults) {
  if (++L->nCcalls >= MAXCCALLS) {
    L->nCcalls--;
    luaD_stackoverflow(L);
  }
  CallInfo *ci = luaD_precall(L, func, nresults, 0);
  if (ci) {
    ci->flags |= CI_FRESH;
    luaV_execute(L);
  }
  // An error skips this decrement, so protect restores the count. The collection check comes last,
  // when the results are below top and so get marked.
  L->nCcalls--;
  luaC_check(L);
}

static void memoryerror(lua_State *L);

/* runs f in protected mode; on error restores the stack to func and returns the status */
template <typename F> static int protect(lua_State *L, TValue *restore, F f) {
  CallInfo *oldci = L->ci;
  int oldnC = L->nCcalls;
  bool oldhooks = L->allowhooks;
  ptrdiff_t oldtop = restore - L->stack;
  int status = 0;
  L->npcalls++;
  try {
    f();
  } catch (lua_longjmp &e) {
    status = e.status;
  } catch (std::bad_alloc &) {
    // Growing arrays such as KBuf report exhausted memory by this exception rather than through
    // luaD_error.
    status = LUA_ERRMEM;
  }
  L->npcalls--;
  if (status != 0) {
    L->ci = oldci;
    L->top = L->stack + oldtop;
    L->nCcalls = oldnC;
    L->allowhooks = oldhooks;
    /* back below the normal size: the next overflow is reported again */
    if (L->top < L->stack_normal) L->stack_last = L->stack_normal;
    if (status == LUA_ERRMEM) memoryerror(L);
  }
  return status;
}

/*
** An allocation failed inside a protected call, whose stack is restored
** by now: the memory kept for this moment and what the failed code left
** behind are freed, then "not enough memory" goes through the handler.
*/
static void memoryerror(lua_State *L) {
  if (L->memerror) return; /* reporting ran out of memory too: say no more */
  // Besides stopping recursion, the flag keeps luaC_collectgarbage from allocating the reserve
  // again before the handler has had the use of it.
  L->memerror = true;
  std::free(L->reserve);
  L->reserve = nullptr;
  luaC_collectgarbage(L);
  protect(L, L->top, [&] { callerrorhandler(L, "not enough memory"); });
  L->memerror = false; /* the next collection takes the reserve back */
}

// On error the function and its arguments are gone and top is back at func.
int luaD_pcall(lua_State *L, TValue *func, int nresults) {
  return protect(L, func, [&] { luaD_call(L, func, nresults); });
}

int luaD_protectedparser(lua_State *L, luaY_Reader reader, void *ud, const char *name) {
  luaC_check(L);
  size_t before = L->nblocks;
  int status = protect(L, L->top, [&] {
    TString *source = luaS_new(L, name);
    /* keep the name alive on the stack while compiling */
    setstr(L->top, source);
    incr_top(L);
    Proto *p = luaY_parser(L, reader, ud, source);
    Closure *cl = luaF_newclosure(L, 0, p);
    setcl(L->top - 1, cl);
  });
  if (status == LUA_ERRRUN) status = LUA_ERRSYNTAX;
  // The threshold grows by what compiling added, so that loading code does not bring the next
  // collection closer: 1000 becomes 1150 if nblocks went from 600 to 750. The sum is capped at
  // SIZE_MAX.
  if (status == 0 && L->nblocks > before) {
    size_t added = L->nblocks - before;
    L->GCthreshold = L->GCthreshold > SIZE_MAX - added ? SIZE_MAX : L->GCthreshold + added;
  }
  return status;
}

static int dochunk(lua_State *L, luaY_Reader reader, void *ud, const char *name) {
  int status = luaD_protectedparser(L, reader, ud, name);
  if (status) return status;
  return lua_call(L, 0, LUA_MULTRET);
}

namespace {
struct BufferInput {
  const char *buff;
  size_t size;
};

/* a chunk read from a file as the lexer needs it */
struct FileInput {
  FILE *f;
  char *block;
};
} // namespace

#define FILE_BLOCK 16384

// Delivers the whole buffer once; the null pointer then marks the end of input.
static bool readbuffer(void *ud, const char **block, size_t *size) {
  BufferInput *in = static_cast<BufferInput *>(ud);
  if (in->buff == nullptr) return false;
  *block = in->buff;
  *size = in->size;
  in->buff = nullptr;
  return true;
}

// Each call overwrites the previous block, so the caller must be done with it.
static bool readfile(void *ud, const char **block, size_t *size) {
  FileInput *in = static_cast<FileInput *>(ud);
  *size = std::fread(in->block, 1, FILE_BLOCK, in->f);
  *block = in->block;
  return *size > 0;
}

int lua_dobuffer(lua_State *L, const char *buff, size_t size, const char *name) {
  BufferInput in{buff, size};
  return dochunk(L, readbuffer, &in, name ? name : "?");
}

int lua_dostring(lua_State *L, const char *str) { return lua_dobuffer(L, str, std::strlen(str), str); }

int lua_dofile(lua_State *L, const char *filename) {
  FILE *f = filename ? std::fopen(filename, "rb") : stdin;
  if (f == nullptr) return LUA_ERRFILE;
  // This allocation is outside protect, so failure is turned into LUA_ERRMEM here instead of being
  // thrown.
  std::unique_ptr<char[]> block(new (std::nothrow) char[FILE_BLOCK]);
  std::string name = std::string("@") + (filename ? filename : "(stdin)");
  int status = LUA_ERRMEM;
  if (block) {
    FileInput in{f, block.get()};
    status = luaD_protectedparser(L, readfile, &in, name.c_str());
  }
  // File and block are released before the chunk runs, so it holds neither; clearing the
  // end-of-file state lets stdin be read again.
  if (filename) std::fclose(f);
  else std::clearerr(stdin);
  block.reset();
  if (status) return status;
  return lua_call(L, 0, LUA_MULTRET);
}

int lua_call(lua_State *L, int nargs, int nresults) {
  TValue *func = L->top - (nargs + 1);
  return luaD_pcall(L, func, nresults);
}

// Unprotected: an error goes to the enclosing protected call, or ends the process if there is
// none.
void lua_rawcall(lua_State *L, int nargs, int nresults) {
  luaD_call(L, L->top - (nargs + 1), nresults);
}

void lua_error(lua_State *L, const char *s) { luaD_error(L, s); }
