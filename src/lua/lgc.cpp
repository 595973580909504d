/*
** lgc.cpp: mark-and-sweep garbage collector.
*/
#include <cstdlib>

#include "lobject.h"

namespace {

/* the link of an object in the list of marked objects still to traverse */
GCObject **graylink(GCObject *o) {
  switch (o->kind) {
  case TTABLE: return &static_cast<Table *>(o)->gclist;
  case TFUNCTION: return &static_cast<Closure *>(o)->gclist;
  case KPROTO: return &static_cast<Proto *>(o)->gclist;
  default: return nullptr; /* strings and userdata refer to nothing */
  }
}

/* Marking keeps its work list in the objects themselves: a collection
   allocates nothing, so it runs even when memory is exhausted. */
struct Marker {
  GCObject *gray = nullptr;

  void markobj(GCObject *o) {
    if (o->marked) return;
    o->marked = 1;
    if (GCObject **link = graylink(o)) {
      *link = gray;
      gray = o;
    }
  }
  void mark(const TValue *v) {
    if (ttype(v) != TNIL && ttype(v) != TNUMBER) markobj(v->gc);
  }
  void traversetable(Table *h) {
    for (int i = 0; i < h->size; i++) {
      Node *n = &h->node[i];
      if (ttisnil(&n->val)) {
        /* dead entry: keep small keys, replace others by an unused number */
        if (ttisnil(&n->key) || ttisnumber(&n->key)) continue;
        if (ttisstring(&n->key) && tsvalue(&n->key)->len <= 30) {
          markobj(n->key.gc);
          continue;
        }
        int mp = (int)(luaH_mainposition(h, &n->key) - h->node);
        for (double k = 1;; k++) {
          TValue key;
          setnum(&key, mp + h->size * (k + 1048576.0));
          if (luaH_nodeindex(h, &key) < 0) {
            setobj(&n->key, &key); /* the chain link stays */
            break;
          }
        }
      } else {
        mark(&n->key);
        mark(&n->val);
      }
    }
  }
  void traverseproto(Proto *f) {
    if (f->source) markobj(f->source);
    for (int i = 0; i < f->sizekstr; i++) markobj(f->kstr[i]);
    for (int i = 0; i < f->sizekproto; i++) markobj(f->kproto[i]);
    for (int i = 0; i < f->sizelocvars; i++) markobj(f->locvars[i].name);
  }
  void propagate() {
    while (gray) {
      GCObject *o = gray;
      gray = *graylink(o);
      switch (o->kind) {
      case TTABLE: traversetable(static_cast<Table *>(o)); break;
      case TFUNCTION: {
        Closure *c = static_cast<Closure *>(o);
        for (int i = 0; i < c->nupvalues; i++) mark(&c->upvalue[i]);
        if (!c->isC) markobj(c->p);
        break;
      }
      case KPROTO: traverseproto(static_cast<Proto *>(o)); break;
      default: break;
      }
    }
  }
};

bool iscollected(const TValue *o) {
  switch (ttype(o)) {
  case TNIL: case TNUMBER: return false;
  default: return o->gc->marked == 0;
  }
}

void freeobj(lua_State *L, GCObject *o) {
  switch (o->kind) {
  case TTABLE: luaH_free(L, static_cast<Table *>(o)); break;
  case TFUNCTION: luaF_freeclosure(L, static_cast<Closure *>(o)); break;
  case KPROTO: luaF_freeproto(L, static_cast<Proto *>(o)); break;
  case TUSERDATA: {
    Udata *u = static_cast<Udata *>(o);
    luaS_unlinkudata(L, u);
    luaM_free(L, u, sizeof(Udata) + u->size);
    break;
  }
  default: break;
  }
}

void sweepstrings(lua_State *L, bool all) {
  for (int i = 0; i < L->strt_size; i++) {
    TString **p = &L->strt[i];
    while (*p) {
      TString *s = *p;
      if (s->marked == 2 && !all) p = &s->nexthash;
      else if (s->marked == 1 && !all) {
        s->marked = 0;
        p = &s->nexthash;
      } else {
        *p = s->nexthash;
        L->strt_nuse--;
        luaM_free(L, s, sizeof(TString) + s->len + 1);
      }
    }
  }
}

/* A list of dead userdata, linked through gcnext, in the order found. */
struct UdataList {
  GCObject *head = nullptr;
  GCObject **tail = &head;
  void append(GCObject *o) {
    o->gcnext = nullptr;
    *tail = o;
    tail = &o->gcnext;
  }
};

int udtag(GCObject *o) { return static_cast<Udata *>(o)->tag; }

/* stable merge sort of a list by decreasing tag */
GCObject *sortbytag(GCObject *list) {
  if (list == nullptr || list->gcnext == nullptr) return list;
  GCObject *slow = list, *fast = list->gcnext;
  while (fast && fast->gcnext) {
    slow = slow->gcnext;
    fast = fast->gcnext->gcnext;
  }
  GCObject *second = slow->gcnext;
  slow->gcnext = nullptr;
  GCObject *a = sortbytag(list), *b = sortbytag(second);
  UdataList merged;
  while (a && b) {
    GCObject **from = udtag(b) > udtag(a) ? &b : &a;
    GCObject *o = *from;
    *from = o->gcnext;
    merged.append(o);
  }
  *merged.tail = a ? a : b;
  return merged.head;
}

/* calls the "gc" methods of the dead userdata, newest tag first, and frees them */
void collectudata(lua_State *L, GCObject *dead) {
  dead = sortbytag(dead);
  /* pushing a pointer from a method must not revive a userdata about to be freed */
  for (GCObject *o = dead; o; o = o->gcnext) luaS_unlinkudata(L, static_cast<Udata *>(o));
  while (dead) {
    Udata *u = static_cast<Udata *>(dead);
    dead = dead->gcnext;
    const TValue *tm = luaT_gettm(L, u->tag, TM_GC);
    if (ttisfunction(tm)) {
      TValue *oldtop = L->top;
      L->top[0] = *tm;
      setud(L->top + 1, u);
      L->top += 2;
      luaD_pcall(L, L->top - 2, 0); /* errors are reported by the handler and ignored */
      L->top = oldtop;
    }
    freeobj(L, u);
  }
}

/* Unlinks the unmarked objects (all of them with all) and frees them,
   except the userdata, which are returned in a list. */
GCObject *sweep(lua_State *L, bool all) {
  UdataList dead;
  GCObject **p = &L->rootgc;
  while (*p) {
    GCObject *o = *p;
    if (o->marked && !all) {
      o->marked = 0;
      p = &o->gcnext;
    } else {
      *p = o->gcnext;
      if (o->kind == TUSERDATA) dead.append(o);
      else freeobj(L, o);
    }
  }
  return dead.head;
}

} // namespace

/* all: free everything (closing the state) */
void luaC_collect(lua_State *L, bool all) {
  /* no hooks and no nested collection meanwhile, whatever way this ends */
  struct Guard {
    lua_State *L;
    bool hooks;
    explicit Guard(lua_State *l) : L(l), hooks(l->allowhooks) {
      L->gcrunning = true;
      L->allowhooks = false;
      L->GCthreshold = SIZE_MAX;
    }
    ~Guard() {
      L->allowhooks = hooks;
      L->gcrunning = false;
      L->GCthreshold = 2 * L->nblocks;
    }
  } guard(L);
  if (!all) {
    Marker m;
    for (TValue *o = L->stack; o < L->top; o++) m.mark(o);
    m.markobj(L->gt);
    for (auto &ti : *L->tags)
      for (auto &tm : ti.method) m.mark(&tm);
    for (auto &r : *L->refs)
      if (r.st == REF_LOCK) m.mark(&r.o);
    m.propagate();
    for (auto &r : *L->refs)
      if (r.st == REF_HOLD && iscollected(&r.o)) {
        r.st = REF_COLLECTED;
        setnil(&r.o);
      }
    GCObject *dead = sweep(L, false);
    sweepstrings(L, false);
    collectudata(L, dead);
    return;
  }
  /* closing: the methods may still use everything else */
  UdataList dead;
  GCObject **p = &L->rootgc;
  while (*p) {
    GCObject *o = *p;
    if (o->kind == TUSERDATA) {
      *p = o->gcnext;
      dead.append(o);
    } else p = &o->gcnext;
  }
  collectudata(L, dead.head);
  /* userdata that the methods created are freed without theirs */
  for (GCObject *o = sweep(L, true); o;) {
    GCObject *next = o->gcnext;
    freeobj(L, o);
    o = next;
  }
  sweepstrings(L, true);
}

void luaC_collectgarbage(lua_State *L) {
  if (L->gcrunning) return;
  luaC_collect(L, false);
  if (L->reserve == nullptr && !L->memerror) L->reserve = std::malloc(MEMRESERVE);
  const TValue *tm = luaT_gettm(L, TNIL, TM_GC);
  if (ttisfunction(tm)) {
    /* the end-of-cycle method may set a threshold but starts no collection */
    bool hooks = L->allowhooks;
    L->gcrunning = true;
    L->allowhooks = false;
    TValue *oldtop = L->top;
    L->top[0] = *tm;
    setnil(L->top + 1);
    L->top += 2;
    luaD_pcall(L, L->top - 2, 0);
    L->top = oldtop;
    L->allowhooks = hooks;
    L->gcrunning = false;
  }
}
