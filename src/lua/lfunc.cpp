/*
** lfunc.cpp: function prototypes and closures.
*/
#include <cstdlib>
#include <cstring>

#include "lobject.h"

// Creates and frees prototypes and closures, and finds the names of locals for debugging. New
// objects are put at the head of the collector's list with their mark clear, and stay there until
// a sweep unlinks them.
void luaC_link(lua_State *L, GCObject *o, uint8_t kind) {
  o->kind = kind;
  o->marked = 0;
  o->gcnext = L->rootgc;
  L->rootgc = o;
}

// Closure itself has room for one upvalue, so 0 and 1 need the same size and 3 adds two.
size_t luaF_closuresize(int n) { return sizeof(Closure) + sizeof(TValue) * (n > 0 ? n - 1 : 0); }

Closure *luaF_newclosure(lua_State *L, int nelems, Proto *p) {
  Closure *c = static_cast<Closure *>(luaM_alloc(L, luaF_closuresize(nelems)));
  c->nupvalues = nelems;
  c->isC = p == nullptr;
  c->callroom = p && !p->is_vararg ? (uint16_t)(p->maxstacksize + FRAME_EXTRA) : 0;
  c->p = p;
  if (p) c->kstr = p->kstr;
  else c->f = nullptr;
  // Makes the upvalues valid for marking before the caller fills them.
  for (int i = 0; i < nelems; i++) setnil(&c->upvalue[i]);
  luaC_link(L, c, TFUNCTION);
  return c;
}

void luaF_freeclosure(lua_State *L, Closure *c) { luaM_free(L, c, luaF_closuresize(c->nupvalues)); }

Proto *luaF_newproto(lua_State *L) {
  Proto *f = static_cast<Proto *>(luaM_alloc(L, sizeof(Proto)));
  std::memset(static_cast<void *>(f), 0, sizeof(Proto));
  luaC_link(L, f, KPROTO);
  return f;
}

void luaF_freeproto(lua_State *L, Proto *f) {
  std::free(f->code);
  std::free(f->lines);
  std::free(f->stacklev);
  std::free(f->knum);
  std::free(f->kstr);
  std::free(f->kproto);
  std::free(f->locvars);
  // The arrays were counted in bytes, separately from the Proto itself.
  L->nblocks -= f->bytes;
  luaM_free(L, f, sizeof(Proto));
}

/* name of the local_number-th active local at pc (1-based), or NULL */
const char *luaF_getlocalname(const Proto *f, int local_number, int pc) {
  // Stopping early needs locvars sorted by startpc. Ended locals are not counted, so the number
  // follows the active ones only.
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return f->locvars[i].name->data();
    }
  }
  return nullptr;
}
