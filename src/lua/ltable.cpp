/*
** ltable.cpp: tables as chained scatter tables with Brent's variation.
** The node layout decides the traversal order, so insertion, collision
** handling and rebuilding follow one fixed algorithm.
*/
#include <cstdlib>
#include <cstring>

#include "lobject.h"


Node *luaH_mainposition(const Table *t, const TValue *key) {
  size_t h;
  if (ttisnumber(key)) h = luaH_hashnum(nvalue(key));
  else if (ttisstring(key)) h = tsvalue(key)->hash;
  else if (ttisnil(key)) return nullptr;
  else h = (size_t)(uintptr_t)key->gc >> 3;
  return &t->node[h & t->mask];
}

/*
** Large node vectors are kept for reuse instead of going back to the
** system: tables that grow and die repeatedly then touch no fresh pages.
*/
#define CACHEMIN 11 /* smallest cached vector: 2^11 nodes */
#define CACHEMAX_BYTES ((size_t)32 << 20)

static int sizelog(int size) {
  int l = 0;
  while ((1 << l) < size) l++;
  return l;
}

static Node *allocnodes(lua_State *L, int size) {
  int l = sizelog(size);
  if (l >= CACHEMIN && l < NODECACHE && L->nnodecache[l] > 0) {
    Node *n = L->nodecache[l][--L->nnodecache[l]];
    L->nodecached -= size * sizeof(Node);
    L->nblocks += size * sizeof(Node);
    return n;
  }
  return static_cast<Node *>(luaM_alloc(L, size * sizeof(Node)));
}

static void freenodes(lua_State *L, Node *n, int size) {
  int l = sizelog(size);
  size_t bytes = size * sizeof(Node);
  if (l >= CACHEMIN && l < NODECACHE && L->nodecached + bytes <= CACHEMAX_BYTES &&
      L->nnodecache[l] < NODECACHE_PER) {
    L->nodecache[l][L->nnodecache[l]++] = n;
    L->nodecached += bytes;
    L->nblocks -= bytes;
    return;
  }
  luaM_free(L, n, bytes);
}

void luaH_freecache(lua_State *L) {
  for (int l = 0; l < NODECACHE; l++) {
    while (L->nnodecache[l] > 0) std::free(L->nodecache[l][--L->nnodecache[l]]);
  }
  L->nodecached = 0;
}

static void setnodevector(lua_State *L, Table *t, int size) {
  Node *node = allocnodes(L, size);
  for (int i = 0; i < size; i++) {
    setnil(&node[i].key);
    node[i].key.aux = NOCHAIN;
    setnil(&node[i].val);
  }
  t->node = node;
  t->mask = (size_t)size - 1;
  t->size = size;
  t->firstfree = &node[size - 1];
}

Table *luaH_new(lua_State *L, int hint) {
  Table *t = static_cast<Table *>(luaM_alloc(L, sizeof(Table)));
  t->node = nullptr;
  t->mask = 0;
  t->size = 0;
  t->tag = TTABLE;
  luaC_link(L, t, TTABLE);
  setnodevector(L, t, luaO_redimension(hint));
  return t;
}

void luaH_free(lua_State *L, Table *t) {
  freenodes(L, t->node, t->size);
  luaM_free(L, t, sizeof(Table));
}


static const TValue *getany(const Table *t, const TValue *key) {
  const Node *n = luaH_mainposition(t, key);
  for (;;) {
    if (ttype(&n->key) == ttype(key) && n->key.gc == key->gc) return &n->val;
    if (n->key.aux == NOCHAIN) return &luaO_nilobject;
    n = &t->node[n->key.aux];
  }
}

/* a key found in its main position keeps its hash as the node to try, which
   is its main position in tables of any size */
const TValue *luaH_getstrchain(const Table *t, TString *key) {
  const Node *n = &t->node[key->hash & t->mask];
  uint32_t found = key->hash;
  for (;;) {
    if (ttisstring(&n->key) && tsvalue(&n->key) == key) {
      key->lastnode = found;
      return &n->val;
    }
    if (n->key.aux == NOCHAIN) return &luaO_nilobject;
    found = (uint32_t)n->key.aux;
    n = &t->node[found];
  }
}

const TValue *luaH_get(lua_State *L, const Table *t, const TValue *key) {
  switch (ttype(key)) {
  case TNUMBER: return luaH_getnum(t, nvalue(key));
  case TSTRING: return luaH_getstr(t, tsvalue(key));
  case TNIL: luaD_error(L, "table index is nil");
  default: return getany(t, key);
  }
}

/* index of the node holding key (dead entries included), or -1 */
int luaH_nodeindex(const Table *t, const TValue *key) {
  if (ttisnil(key)) return -1;
  const Node *n = luaH_mainposition(t, key);
  for (;;) {
    if (luaO_equalObj(&n->key, key)) return (int)(n - t->node);
    if (n->key.aux == NOCHAIN) return -1;
    n = &t->node[n->key.aux];
  }
}

Node *luaH_next(lua_State *L, const Table *t, const TValue *key) {
  int i;
  if (ttisnil(key)) i = 0;
  else {
    i = luaH_nodeindex(t, key);
    if (i < 0) luaD_error(L, "invalid key for `next'");
    i++;
  }
  for (; i < t->size; i++)
    if (!ttisnil(&t->node[i].val)) return &t->node[i];
  return nullptr;
}

/* C conversion to int as the hardware does it: out of range gives INT_MIN */
static int toint(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return (int)d;
}

int luaH_getn(lua_State *L, const Table *t) {
  const TValue *n = luaH_getstr(t, L->nstr);
  if (ttisnumber(n)) return toint(nvalue(n));
  double max = 0;
  for (int i = 0; i < t->size; i++) {
    const Node *nd = &t->node[i];
    if (ttisnumber(&nd->key) && !ttisnil(&nd->val) && nvalue(&nd->key) > max) max = nvalue(&nd->key);
  }
  return toint(max);
}

static int numuse(const Table *t) {
  int realuse = 0;
  for (int i = 0; i < t->size; i++)
    if (!ttisnil(&t->node[i].val)) realuse++;
  return realuse;
}

/*
** The node for a new key whose main position mp is taken, or NULL when no
** node is free. A colliding key out of its own main position moves to the
** free node; otherwise the new key goes there, chained after mp.
*/
static Node *freenode(Table *t, Node *mp) {
  Node *n = t->firstfree;
  if (!ttisnil(&n->key)) return nullptr; /* its last rehash ran out of memory */
  int free = (int)(n - t->node);
  Node *othern;
  if (mp > n && (othern = luaH_mainposition(t, &mp->key)) != mp) {
    int moved = (int)(mp - t->node);
    while (othern->key.aux != moved) othern = &t->node[othern->key.aux];
    othern->key.aux = free;
    *n = *mp;
    mp->key.aux = NOCHAIN;
    return mp;
  }
  n->key.aux = mp->key.aux;
  mp->key.aux = free;
  return n;
}

/* the value slot of a key not in the table, or NULL when the table must be
   rebuilt first (a key placed as the last free node went is dropped then) */
static inline TValue *insertkey(Table *t, const TValue *key) {
  Node *mp = luaH_mainposition(t, key);
  if (!ttisnil(&mp->key) && (mp = freenode(t, mp)) == nullptr) return nullptr;
  setobj(&mp->key, key);
  Node *f = t->firstfree;
  while (!ttisnil(&f->key) && f != t->node) f--;
  t->firstfree = f;
  return ttisnil(&f->key) ? &mp->val : nullptr;
}

static TValue *rehashset(lua_State *L, Table *t, const TValue *key);

static void rehash(lua_State *L, Table *t) {
  int oldsize = t->size;
  Node *nold = t->node;
  int nelems = numuse(t);
  int newsize = oldsize;
  if (nelems >= oldsize - oldsize / 4) newsize = oldsize * 2;
  else if (nelems <= oldsize / 4 && oldsize > 4) newsize = oldsize / 2;
  setnodevector(L, t, newsize);
  for (int i = 0; i < oldsize; i++) {
    Node *old = nold + i;
    if (ttisnil(&old->val)) continue;
    TValue *slot = insertkey(t, &old->key); /* keys are distinct */
    *(slot ? slot : rehashset(L, t, &old->key)) = old->val;
  }
  freenodes(L, nold, oldsize);
}

/* the table is full: rebuilt, then the key goes in as into any table */
[[gnu::noinline]] static TValue *rehashset(lua_State *L, Table *t, const TValue *key) {
  rehash(L, t);
  return luaH_set(L, t, key);
}

TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key) {
  TValue *slot = insertkey(t, key);
  return slot ? slot : rehashset(L, t, key);
}

TValue *luaH_set(lua_State *L, Table *t, const TValue *key) {
  const TValue *p = luaH_get(L, t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  return luaH_newkey(L, t, key);
}
