/*
** lstring.cpp: the table of interned strings and the table of userdata.
*/
#include <cstdint>
#include <cstring>
#include <new>

#include "lobject.h"

// Keeps a single copy of each string of a state and finds userdata again by the pointer they stand
// for. A string is hashed, looked up in its chain of strt and linked in only on a miss, so equal
// strings share one address. It carries two hashes: shash picks the chain in strt, while hash,
// computed here from a sample of at most about 32 bytes for long strings, picks the node in Lua
// tables. Userdata of equal value hang on one udt entry through nextsame. luaS_init must run
// before the rest.
size_t luaS_hash(const char *s, size_t l) {
  size_t h = l;
  size_t step = (l >> 5) | 1;
  size_t i = 0;
  for (; l >= step; l -= step) h = h ^ ((h << 5) + (h >> 2) + (unsigned char)s[i++]);
  return h;
}

// Copying with memcpy allows any alignment of p; 8 readable bytes are required.
static inline uint64_t word(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// r must lie between 1 and 63, since a shift by 64 is undefined.
static inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

/*
** Hash for the table of interned strings: every byte of a string of up to
** 128 bytes (short ones in two overlapping words), and for longer ones
** 8-byte words taken from the end back to the start, so that long strings
** with a common prefix spread. The words go round four chains in turn, so
** that their multiplications overlap.
*/
static size_t internhash(const char *s, size_t l) {
  const uint64_t k = 0x9e3779b97f4a7c15ULL;
  uint64_t h = l ^ k;
  if (l < 4) {
    for (size_t i = 0; i < l; i++) h = (h ^ (unsigned char)s[i]) * k;
  } else if (l < 8) {
    // Two 4-byte words cover 4 to 7 bytes: with l = 5 they are bytes 0 to 3 and 1 to 4.
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + l - 4, 4);
    h = (h ^ (((uint64_t)a << 32) | b)) * k;
  } else {
    // Up to 128 bytes the step is 8 and no byte is skipped; for l = 1600 it is 100, which reads 16
    // words from the end plus the first one.
    size_t step = l >> 4 < 8 ? 8 : l >> 4;
    uint64_t c0 = (h ^ word(s)) * k, c1 = h + 1, c2 = h + 2, c3 = h + 3;
    for (size_t e = l;; e -= step) {
      c0 = (c0 ^ word(s + e - 8)) * k;
      // Stops before e could fall below 8 and the read start ahead of s. With l = 20 the words
      // begin at 12 and 4, and the word at 0, already in c0, covers the remainder.
      if (e < 8 + step) break;
      e -= step;
      c1 = (c1 ^ word(s + e - 8)) * k;
      if (e < 8 + step) break;
      e -= step;
      c2 = (c2 ^ word(s + e - 8)) * k;
      if (e < 8 + step) break;
      e -= step;
      c3 = (c3 ^ word(s + e - 8)) * k;
      if (e < 8 + step) break;
    }
    h = c0 ^ rotl(c1, 16) ^ rotl(c2, 32) ^ rotl(c3, 48);
  }
  // Folds the high bits down, because the chain is picked from the low bits only.
  h ^= h >> 32;
  h *= k;
  return (size_t)(h ^ (h >> 29));
}

void luaS_init(lua_State *L) {
  // The size must stay a power of two, as chains are chosen with strt_size - 1 as a mask.
  L->strt_size = 64;
  L->strt_nuse = 0;
  L->strt = static_cast<TString **>(luaM_alloc(L, L->strt_size * sizeof(TString *)));
  std::memset(L->strt, 0, L->strt_size * sizeof(TString *));
  L->udt = new std::unordered_map<void *, Udata *>();
}

void luaS_resize(lua_State *L, int newsize) {
  // Allocated before the old table is touched, so a memory error leaves that one intact.
  TString **newt = static_cast<TString **>(luaM_alloc(L, newsize * sizeof(TString *)));
  std::memset(newt, 0, newsize * sizeof(TString *));
  for (int i = 0; i < L->strt_size; i++) {
    TString *p = L->strt[i];
    while (p) {
      TString *next = p->nexthash;
      // The stored hash is enough to move a string: shash 70 sits in chain 6 of 64 and in chain 70
      // of 128.
      size_t h1 = p->shash & (newsize - 1);
      p->nexthash = newt[h1];
      newt[h1] = p;
      p = next;
    }
  }
  luaM_free(L, L->strt, L->strt_size * sizeof(TString *));
  L->strt = newt;
  L->strt_size = newsize;
}

TString *luaS_newraw(lua_State *L, size_t l) {
  // The cap also keeps the size computed below from wrapping around.
  if (l > ((size_t)1 << 40)) luaD_error(L, "string size overflow");
  TString *ts = static_cast<TString *>(luaM_alloc(L, sizeof(TString) + l + 1));
  ts->len = l;
  ts->data()[l] = '\0';
  return ts;
}

static TString *findstr(lua_State *L, const char *str, size_t l, uint32_t sh) {
  for (TString *ts = L->strt[sh & (L->strt_size - 1)]; ts; ts = ts->nexthash)
    if (ts->shash == sh && ts->len == l && (l == 0 || std::memcmp(str, ts->data(), l) == 0)) return ts;
  return nullptr;
}

/* enters the filled raw string ts, with intern hash sh, in the table */
static TString *linkstr(lua_State *L, TString *ts, uint32_t sh) {
  ts->hash = (uint32_t)luaS_hash(ts->data(), ts->len);
  // Until a lookup finds the string elsewhere, the node to try is its main position.
  ts->lastnode = ts->hash;
  ts->shash = sh;
  ts->reserved = 0;
  ts->kindex = 0;
  ts->kind = TSTRING;
  ts->marked = 0;
  ts->gcnext = nullptr;
  size_t h1 = sh & (L->strt_size - 1);
  ts->nexthash = L->strt[h1];
  L->strt[h1] = ts;
  // The string is already linked, so the resize moves it with the others. The 65th string doubles
  // 64 chains to 128; at 2^30 chains growth stops and the chains just lengthen.
  if (++L->strt_nuse > L->strt_size && L->strt_size < (1 << 30)) luaS_resize(L, L->strt_size * 2);
  return ts;
}

/* the interned string equal to the raw string ts, which is used or freed */
TString *luaS_intern(lua_State *L, TString *ts) {
  uint32_t sh = (uint32_t)internhash(ts->data(), ts->len);
  TString *p = findstr(L, ts->data(), ts->len, sh);
  if (p) {
    // The size must match the one luaS_newraw asked for, terminator included.
    luaM_free(L, ts, sizeof(TString) + ts->len + 1);
    return p;
  }
  return linkstr(L, ts, sh);
}

TString *luaS_newlstr(lua_State *L, const char *str, size_t l) {
  uint32_t sh = (uint32_t)internhash(str, l);
  TString *ts = findstr(L, str, l, sh);
  if (ts) return ts;
  ts = luaS_newraw(L, l);
  if (l) std::memcpy(ts->data(), str, l);
  return linkstr(L, ts, sh);
}

TString *luaS_new(lua_State *L, const char *s) { return luaS_newlstr(L, s, std::strlen(s)); }

TString *luaS_newfixed(lua_State *L, const char *s) {
  TString *ts = luaS_new(L, s);
  ts->marked = 2; /* never collected */
  return ts;
}

// Takes no notice of marks, so fixed strings go too.
void luaS_freeall(lua_State *L) {
  for (int i = 0; i < L->strt_size; i++) {
    TString *p = L->strt[i];
    while (p) {
      TString *next = p->nexthash;
      luaM_free(L, p, sizeof(TString) + p->len + 1);
      p = next;
    }
  }
  luaM_free(L, L->strt, L->strt_size * sizeof(TString *));
  L->strt = nullptr;
}

Udata *luaS_createudata(lua_State *L, void *p, int tag, size_t size) {
  Udata *u = static_cast<Udata *>(luaM_alloc(L, sizeof(Udata) + size));
  u->kind = TUSERDATA;
  u->marked = 0;
  u->size = size;
  // Without a given pointer the value is the address just past the header, where the size extra
  // bytes lie.
  u->value = p ? p : static_cast<void *>(u + 1);
  u->tag = tag;
  Udata **slot;
  try {
    slot = &(*L->udt)[u->value];
  } catch (std::bad_alloc &) {
    // Nothing refers to u yet, so it can be freed directly before the error is raised.
    luaM_free(L, u, sizeof(Udata) + size);
    luaD_breakrun(L, LUA_ERRMEM);
  }
  u->nextsame = *slot;
  *slot = u;
  u->gcnext = L->rootgc;
  L->rootgc = u;
  return u;
}

void luaS_unlinkudata(lua_State *L, Udata *u) {
  auto it = L->udt->find(u->value);
  if (it == L->udt->end()) return;
  // Walking the links rather than the nodes lets the first entry be unlinked like any other.
  Udata **pp = &it->second;
  while (*pp && *pp != u) pp = &(*pp)->nextsame;
  if (*pp) *pp = u->nextsame;
  // An emptied entry is dropped, so udt has no keys without a userdata.
  if (it->second == nullptr) L->udt->erase(it);
}

/* pushes the userdata (p, tag), reusing a live one */
void luaS_pushudata(lua_State *L, void *p, int tag) {
  Udata *u = nullptr;
  if (p != nullptr) {
    auto it = L->udt->find(p);
    if (it != L->udt->end()) {
      // The loop runs on after a match, so the last one in the list wins. New userdata enter at
      // the front, which makes that the oldest match.
      for (Udata *q = it->second; q; q = q->nextsame)
        if (q->tag == tag || tag == LUA_ANYTAG) u = q;
    }
  }
  if (u == nullptr) u = luaS_createudata(L, p, tag == LUA_ANYTAG ? 0 : tag, 0);
  setud(L->top, u);
  incr_top(L);
}
