/*
** ltable.cpp: tables as chained scatter tables with Brent's variation.
** The node layout decides the traversal order, so insertion, collision
** handling and rebuilding follow one fixed algorithm.
*/
#include <cstring>

#include "lobject.h"

static inline size_t hashnum(double d) {
  if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return (size_t)0x8000000000000000ULL;
  return (size_t)(int64_t)d;
}

Node *luaH_mainposition(const Table *t, const TValue *key) {
  size_t h;
  switch (ttype(key)) {
  case TNUMBER: h = hashnum(nvalue(key)); break;
  case TSTRING: h = tsvalue(key)->hash; break;
  case TNIL: return nullptr;
  default: h = (size_t)(uintptr_t)key->gc >> 3; break;
  }
  return &t->node[h & (size_t)(t->size - 1)];
}

static void setnodevector(lua_State *L, Table *t, int size) {
  t->node = static_cast<Node *>(luaM_alloc(L, size * sizeof(Node)));
  for (int i = 0; i < size; i++) {
    setnil(&t->node[i].key);
    setnil(&t->node[i].val);
    t->node[i].next = nullptr;
  }
  t->size = size;
  t->firstfree = &t->node[size - 1];
}

Table *luaH_new(lua_State *L, int hint) {
  Table *t = static_cast<Table *>(luaM_alloc(L, sizeof(Table)));
  t->node = nullptr;
  t->size = 0;
  t->tag = TTABLE;
  luaC_link(L, t, TTABLE);
  setnodevector(L, t, luaO_redimension(hint));
  return t;
}

void luaH_free(lua_State *L, Table *t) {
  luaM_free(L, t->node, t->size * sizeof(Node));
  luaM_free(L, t, sizeof(Table));
}

size_t luaH_bytes(const Table *t) { return sizeof(Table) + t->size * sizeof(Node); }

const TValue *luaH_getnum(const Table *t, double key) {
  Node *n = &t->node[hashnum(key) & (size_t)(t->size - 1)];
  do {
    if (ttisnumber(&n->key) && nvalue(&n->key) == key) return &n->val;
    n = n->next;
  } while (n);
  return &luaO_nilobject;
}

const TValue *luaH_getstr(const Table *t, TString *key) {
  Node *n = &t->node[key->hash & (size_t)(t->size - 1)];
  do {
    if (ttisstring(&n->key) && tsvalue(&n->key) == key) return &n->val;
    n = n->next;
  } while (n);
  return &luaO_nilobject;
}

static const TValue *getany(const Table *t, const TValue *key) {
  Node *n = luaH_mainposition(t, key);
  do {
    if (ttype(&n->key) == ttype(key) && n->key.gc == key->gc) return &n->val;
    n = n->next;
  } while (n);
  return &luaO_nilobject;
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
  Node *n = luaH_mainposition(t, key);
  do {
    if (luaO_equalObj(&n->key, key)) return (int)(n - t->node);
    n = n->next;
  } while (n);
  return -1;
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
    if (!ttisnil(&old->val)) *luaH_set(L, t, &old->key) = old->val;
  }
  luaM_free(L, nold, oldsize * sizeof(Node));
}

/* inserts a key that is not in the table; returns its value slot */
static TValue *newkey(lua_State *L, Table *t, const TValue *key) {
  Node *mp = luaH_mainposition(t, key);
  if (!ttisnil(&mp->key)) {
    Node *n = t->firstfree;
    Node *othern;
    if (mp > n && (othern = luaH_mainposition(t, &mp->key)) != mp) {
      while (othern->next != mp) othern = othern->next;
      othern->next = n;
      *n = *mp;
      mp->next = nullptr;
    } else {
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  mp->key = *key;
  for (;;) {
    if (ttisnil(&t->firstfree->key)) return &mp->val;
    if (t->firstfree == t->node) break;
    t->firstfree--;
  }
  rehash(L, t);
  return luaH_set(L, t, key);
}

TValue *luaH_set(lua_State *L, Table *t, const TValue *key) {
  const TValue *p = luaH_get(L, t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  return newkey(L, t, key);
}

TValue *luaH_setstr(lua_State *L, Table *t, TString *key) {
  const TValue *p = luaH_getstr(t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  TValue k;
  setstr(&k, key);
  return newkey(L, t, &k);
}

TValue *luaH_setnum(lua_State *L, Table *t, double key) {
  const TValue *p = luaH_getnum(t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  TValue k;
  setnum(&k, key);
  return newkey(L, t, &k);
}
