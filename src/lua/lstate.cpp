/*
** lstate.cpp: memory accounting, creation and destruction of a state.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "llex.h"
#include "lobject.h"

/*
** Small blocks are recycled through per-size free lists (a freed block holds
** the link to the next one), which spares the system allocator the churn of
** short-lived objects.
*/
#define SMALLCACHE_MAX 4096 /* blocks kept per size class */

// Accounts for the memory of a state and builds and tears down the state itself. Requests of up to
// SMALLBLOCK bytes are rounded up to classes of 8 bytes; a freed block waits on the list of its
// class and serves a later request before malloc is tried. The count in nblocks uses the requested
// size, not the rounded one, so luaM_free must be given the size that luaM_alloc got. lua_open and
// lua_close share one teardown, which also copes with a state whose setup broke off.
static inline int smallclass(size_t n) { return (int)((n + 7) >> 3); }

void *luaM_alloc(lua_State *L, size_t n) {
  size_t bytes = n ? n : 1;
  if (n != 0 && n <= SMALLBLOCK) {
    // A request for 13 bytes gets class (13 + 7) >> 3 = 2 and a block of 16 bytes, so that any
    // later request for 9 to 16 bytes can take it over.
    int c = smallclass(n);
    if (L->smallfree[c]) {
      void *p = L->smallfree[c];
      L->smallfree[c] = *static_cast<void **>(p);
      L->smallcount[c]--;
      L->nblocks += n;
      return p;
    }
    bytes = (size_t)c << 3;
  }
  void *p = L->nblocks + n > L->alloclimit ? nullptr : std::malloc(bytes);
  // nblocks has not been raised yet, so a refused request leaves the accounting as it was.
  if (p == nullptr) luaD_breakrun(L, LUA_ERRMEM);
  L->nblocks += n;
  return p;
}

void luaM_free(lua_State *L, void *p, size_t n) {
  if (p == nullptr) return;
  L->nblocks -= n;
  if (n != 0 && n <= SMALLBLOCK) {
    int c = smallclass(n);
    if (L->smallcount[c] < SMALLCACHE_MAX) {
      *static_cast<void **>(p) = L->smallfree[c];
      L->smallfree[c] = p;
      L->smallcount[c]++;
      return;
    }
  }
  std::free(p);
}

static void freesmall(lua_State *L) {
  for (int c = 0; c <= SMALLBLOCK / 8; c++) {
    while (L->smallfree[c]) {
      void *p = L->smallfree[c];
      L->smallfree[c] = *static_cast<void **>(p);
      std::free(p);
    }
    L->smallcount[c] = 0;
  }
}

/* the error handler of a state without libraries */
static int errormessage(lua_State *L) {
  const char *s = lua_tostring(L, 1);
  if (s == nullptr) s = "(no message)";
  std::fprintf(stderr, "error: %s\n", s);
  return 0;
}

static void freestate(lua_State *L) {
  /* the "gc" methods get the whole stack, whatever the host left on it */
  L->top = L->stack;
  L->ci = L->base_ci;
  L->stack_last = L->stack_normal;
  // Runs while strings and tag methods still exist, since the "gc" methods may use both.
  luaC_collect(L, true);
  // strt is still null when luaS_init failed to allocate it.
  if (L->strt) luaS_freeall(L);
  luaH_freecache(L);
  // Has to follow the collection and luaS_freeall, because their luaM_free calls put blocks back
  // on these lists.
  freesmall(L);
  std::free(L->stack);
  std::free(L->base_ci);
  std::free(L->reserve);
  std::free(L->concatbuff);
  delete L->udt;
  delete L->tags;
  delete L->refs;
  delete L;
}

lua_State *lua_open(int stacksize) {
  if (stacksize > LUA_MAXSTACKSIZE) return nullptr;
  lua_State *L = new (std::nothrow) lua_State();
  if (L == nullptr) return nullptr;
  L->stacksize = stacksize <= 0 ? 1024 : stacksize + LUA_MINSTACK;
  int total = L->stacksize + EXTRA_STACK + STACK_MARGIN + 1;
  L->stack = static_cast<TValue *>(std::calloc(total, sizeof(TValue)));
  int nci = total + 16;
  L->base_ci = static_cast<CallInfo *>(std::calloc(nci, sizeof(CallInfo)));
  L->refs = new std::vector<Ref>();
  L->reffree = -1;
  L->allowhooks = true;
  L->GCthreshold = SIZE_MAX;
  L->alloclimit = SIZE_MAX;
  // Either block may be missing here; std::free ignores a null pointer, so one path serves both
  // cases.
  if (L->stack == nullptr || L->base_ci == nullptr) {
    std::free(L->stack);
    std::free(L->base_ci);
    delete L->refs;
    delete L;
    return nullptr;
  }
  for (int i = 0; i < total; i++) setnil(&L->stack[i]);
  L->top = L->stack;
  L->stack_normal = L->stack + L->stacksize - 1;
  L->stack_last = L->stack_normal;
  L->stack_end = L->stack + total - 1;
  L->ci = L->base_ci;
  L->end_ci = L->base_ci + nci - 1;
  L->ci->func = L->stack;
  L->ci->base = L->stack;
  L->ci->flags = 0;
  L->npcalls = 1; /* creation is protected */
  try {
    // Strings come first: luaT_init already interns the event names.
    luaS_init(L);
    luaT_init(L);
    luaX_init(L);
    L->nstr = luaS_newfixed(L, "n");
    L->gt = luaH_new(L, 10);
    Ref reg;
    settab(&reg.o, luaH_new(L, 0));
    reg.st = REF_LOCK;
    L->refs->push_back(reg);
    lua_register(L, LUA_ERRORMESSAGE, errormessage);
  } catch (...) {
    freestate(L);
    return nullptr;
  }
  L->npcalls = 0;
  // Set only now that the initial objects are counted: with 20000 bytes in use the threshold
  // becomes 40000.
  L->GCthreshold = 2 * L->nblocks;
  L->reserve = std::malloc(MEMRESERVE);
  return L;
}

void lua_close(lua_State *L) { freestate(L); }
