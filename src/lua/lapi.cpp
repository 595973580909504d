/*
** lapi.cpp: the public C interface.
*/
#include <cstdio>
#include <cstring>

#include "lobject.h"

// Host code and interpreter trade values through the stack slots from L->ci->base up to L->top.
// Index 1 is the slot at base and -1 the topmost value. Functions here turn an index into a slot,
// then work on the value directly or through the luaV, luaH, luaT and luaS routines; results are
// pushed at the top. Index checks no range, so its callers must name an existing slot, whereas
// queries going through acceptable also take positive indexes above the top.
static TValue *Index(lua_State *L, int index) {
  return index > 0 ? L->ci->base + (index - 1) : L->top + index;
}

/* an acceptable index, or NULL for a positive index above the top */
static TValue *acceptable(lua_State *L, int index) {
  if (index > 0) {
    TValue *o = L->ci->base + (index - 1);
    return o < L->top ? o : nullptr;
  }
  // Only positive indexes are checked: a negative one must stay within the current frame.
  return L->top + index;
}

static void pushobj(lua_State *L, const TValue *o) {
  *L->top = *o;
  incr_top(L);
}

int lua_stackspace(lua_State *L) { return (int)(L->stack_last - L->top); }

int lua_gettop(lua_State *L) { return (int)(L->top - L->ci->base); }

void lua_settop(lua_State *L, int index) {
  if (index >= 0) {
    // Growing fills the new slots with nil, so leftovers above the old top never reappear as
    // values.
    TValue *lim = L->ci->base + index;
    if (lim > L->stack_last) luaD_stackoverflow(L);
    while (L->top < lim) setnil(L->top++);
    L->top = lim;
  } else {
    // -1 keeps the top where it is and -2 drops one value.
    L->top += index + 1;
  }
}

void lua_remove(lua_State *L, int index) {
  TValue *p = Index(L, index);
  while (++p < L->top) p[-1] = *p;
  L->top--;
}

void lua_insert(lua_State *L, int index) {
  TValue *p = Index(L, index);
  TValue temp = L->top[-1];
  // Copying runs from the top downwards so that no value is overwritten before it has moved: with
  // a b c and index 1 the result is c a b.
  for (TValue *q = L->top - 1; q > p; q--) *q = q[-1];
  *p = temp;
}

void lua_pushvalue(lua_State *L, int index) { pushobj(L, Index(L, index)); }

int lua_type(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return o ? ttype(o) : LUA_TNONE;
}

const char *lua_typename(lua_State *, int t) {
  if (t == LUA_TNONE) return "no value";
  if (t < 0 || t > LUA_TFUNCTION) return "?";
  return luaT_typenames[t];
}

int lua_iscfunction(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return o && ttisfunction(o) && o->cl->isC;
}

int lua_isnumber(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return o && luaV_tonumber(o);
}

int lua_isstring(lua_State *L, int index) {
  // A missing value has type LUA_TNONE and fails both tests; numbers pass because lua_tostring can
  // convert them.
  int t = lua_type(L, index);
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_tag(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return o ? luaT_tag(o) : LUA_NOTAG;
}

int lua_equal(lua_State *L, int index1, int index2) {
  TValue *o1 = acceptable(L, index1), *o2 = acceptable(L, index2);
  return o1 && o2 && luaO_equalObj(o1, o2);
}

int lua_lessthan(lua_State *L, int index1, int index2) {
  TValue *o1 = acceptable(L, index1), *o2 = acceptable(L, index2);
  /* its error names the operands the other way round (see `sort') */
  return o1 && o2 && luaV_lessthan(L, o1, o2, o2, o1);
}

double lua_tonumber(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  // The number is read from the slot luaV_tonumber was given. A result of 0 is ambiguous: it may
  // be a real zero or a failed conversion, which lua_isnumber tells apart.
  return (o && luaV_tonumber(o)) ? nvalue(o) : 0;
}

const char *lua_tostring(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return (o && luaV_tostring(L, o)) ? svalue(o) : nullptr;
}

size_t lua_strlen(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return (o && luaV_tostring(L, o)) ? tsvalue(o)->len : 0;
}

lua_CFunction lua_tocfunction(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return (o && ttisfunction(o) && o->cl->isC) ? o->cl->f : nullptr;
}

void *lua_touserdata(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  return (o && ttype(o) == TUSERDATA) ? o->u->value : nullptr;
}

const void *lua_topointer(lua_State *L, int index) {
  TValue *o = acceptable(L, index);
  if (o && (ttistable(o) || ttisfunction(o))) return o->gc;
  return nullptr;
}

void lua_pushnil(lua_State *L) {
  setnil(L->top);
  incr_top(L);
}

void lua_pushnumber(lua_State *L, double n) {
  setnum(L->top, n);
  incr_top(L);
}

void lua_pushlstring(lua_State *L, const char *s, size_t len) {
  setstr(L->top, luaS_newlstr(L, s, len));
  incr_top(L);
}

void lua_pushstring(lua_State *L, const char *s) {
  // A null pointer becomes nil, not an empty string, and never reaches strlen.
  if (s == nullptr) lua_pushnil(L);
  else lua_pushlstring(L, s, std::strlen(s));
}

void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) { luaV_Cclosure(L, fn, n); }

void lua_pushusertag(lua_State *L, void *u, int tag) {
  // With 10 entries in L->tags, tags 6 to 9 pass, while 1 to 5 and 10 are refused.
  if (!(tag == 0 || tag == LUA_ANYTAG || (tag >= 6 && tag < (int)L->tags->size()))) {
    char buff[60];
    std::snprintf(buff, sizeof(buff), "invalid tag for a userdata (%d)", tag);
    luaD_error(L, buff);
  }
  luaS_pushudata(L, u, tag);
}

void *lua_newuserdata(lua_State *L, size_t size) {
  // The collector gets its chance before the object exists, since until it is on the stack nothing
  // here would keep it alive.
  luaC_check(L);
  Udata *u = luaS_createudata(L, nullptr, 0, size);
  setud(L->top, u);
  incr_top(L);
  return u->value;
}

void lua_getglobal(lua_State *L, const char *name) {
  TString *s = luaS_new(L, name);
  // The result slot holds nil and is counted in the stack before the lookup, so it is valid while
  // luaV_getglobal runs.
  setnil(L->top);
  incr_top(L);
  luaV_getglobal(L, s, L->top - 1);
}

void lua_gettable(lua_State *L, int index) {
  TValue *t = Index(L, index);
  // Key and result share the top slot, so the stack height does not change.
  luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(lua_State *L, int index) {
  TValue *t = Index(L, index);
  // The next line reads t->h, so this relies on luaD_error not returning.
  if (!ttistable(t)) luaD_error(L, "table expected");
  L->top[-1] = *luaH_get(L, t->h, L->top - 1);
}

void lua_rawgeti(lua_State *L, int index, int n) {
  TValue *t = Index(L, index);
  if (!ttistable(t)) luaD_error(L, "table expected");
  pushobj(L, luaH_getnum(t->h, n));
}

void lua_getglobals(lua_State *L) {
  settab(L->top, L->gt);
  incr_top(L);
}

void lua_gettagmethod(lua_State *L, int tag, const char *event) {
  int e = luaT_geteventcheck(L, tag, event);
  if (luaT_validevent(tag, e)) pushobj(L, luaT_gettm(L, tag, e));
  else lua_pushnil(L);
}

int lua_getref(lua_State *L, int ref) {
  if (ref == LUA_REFNIL) {
    lua_pushnil(L);
    return 1;
  }
  std::vector<Ref> &refs = *L->refs;
  // The state must be tested as well as the range, because a freed entry's o holds a free-list
  // link instead of a value.
  if (ref >= 0 && ref < (int)refs.size() && (refs[ref].st == REF_LOCK || refs[ref].st == REF_HOLD)) {
    pushobj(L, &refs[ref].o);
    return 1;
  }
  return 0;
}

void lua_newtable(lua_State *L) {
  luaC_check(L);
  settab(L->top, luaH_new(L, 0));
  incr_top(L);
}

void lua_setglobal(lua_State *L, const char *name) {
  TString *s = luaS_new(L, name);
  luaV_setglobal(L, s, L->top - 1);
  L->top--;
}

void lua_settable(lua_State *L, int index) {
  // The index is resolved before the pops, so a negative one counts key and value: a table just
  // below them is -3.
  TValue *t = Index(L, index);
  luaV_settable(L, t, L->top - 2, L->top - 1);
  L->top -= 2;
}

void lua_rawset(lua_State *L, int index) {
  TValue *t = Index(L, index);
  if (!ttistable(t)) luaD_error(L, "table expected");
  *luaH_set(L, t->h, L->top - 2) = L->top[-1];
  L->top -= 2;
}

void lua_rawseti(lua_State *L, int index, int n) {
  TValue *t = Index(L, index);
  if (!ttistable(t)) luaD_error(L, "table expected");
  *luaH_setnum(L, t->h, n) = L->top[-1];
  L->top--;
}

void lua_setglobals(lua_State *L) {
  TValue *t = L->top - 1;
  if (!ttistable(t)) luaD_error(L, "table expected");
  L->gt = t->h;
  L->top--;
}

void lua_settagmethod(lua_State *L, int tag, const char *event) {
  luaT_settagmethod(L, tag, event, L->top - 1);
  L->top--;
}

int lua_ref(lua_State *L, int lock) {
  TValue *o = L->top - 1;
  if (ttisnil(o)) {
    L->top--;
    return LUA_REFNIL;
  }
  std::vector<Ref> &refs = *L->refs;
  int ref;
  if (L->reffree >= 0) {
    ref = L->reffree;
    // A free entry stores the number of the next free one, which must be read before the new value
    // overwrites it.
    L->reffree = (int)nvalue(&refs[ref].o);
  } else {
    refs.push_back(Ref{});
    ref = (int)refs.size() - 1;
  }
  refs[ref].o = *o;
  refs[ref].st = lock ? REF_LOCK : REF_HOLD;
  L->top--;
  return ref;
}

void lua_unref(lua_State *L, int ref) {
  std::vector<Ref> &refs = *L->refs;
  // Freeing an entry twice would link it to itself and make the free list circular.
  if (ref < 0 || ref >= (int)refs.size() || refs[ref].st == REF_FREE) return;
  refs[ref].st = REF_FREE;
  // Freeing 2 and then 5 leaves 5 at the head pointing to 2, so lua_ref hands out 5 first.
  setnum(&refs[ref].o, L->reffree);
  L->reffree = ref;
}

int lua_getgcthreshold(lua_State *L) {
  return L->GCthreshold == SIZE_MAX ? 0x7fffffff : (int)(L->GCthreshold / 1024);
}

int lua_getgccount(lua_State *L) { return (int)(L->nblocks / 1024); }

void lua_setgcthreshold(lua_State *L, int newthreshold) {
  // The limit is given in units of 1024, so 100 becomes 102400; a negative one means no limit. The
  // cast comes first so that the product is not computed in int.
  L->GCthreshold = newthreshold < 0 ? SIZE_MAX : (size_t)newthreshold * 1024;
  luaC_check(L);
}

int lua_newtag(lua_State *L) { return luaT_newtag(L); }

int lua_copytagmethods(lua_State *L, int tagto, int tagfrom) { return luaT_copytagmethods(L, tagto, tagfrom); }

void lua_settag(lua_State *L, int tag) {
  luaT_realtag(L, tag);
  TValue *o = L->top - 1;
  switch (ttype(o)) {
  // The tag is stored in the object, so every reference to it sees the change.
  case TTABLE: o->h->tag = tag; break;
  case TUSERDATA: o->u->tag = tag; break;
  default: {
    char buff[60];
    // At most 27 + 20 characters and the terminator, 48 bytes, go into the 60.
    std::snprintf(buff, sizeof(buff), "cannot change the tag of a %.20s", luaT_typenames[ttype(o)]);
    luaD_error(L, buff);
  }
  }
}

int lua_next(lua_State *L, int index) {
  TValue *t = Index(L, index);
  if (!ttistable(t)) luaD_error(L, "table expected");
  Node *n = luaH_next(L, t->h, L->top - 1);
  if (n) {
    // The next key replaces the old one and its value goes on top, so a caller pops the value and
    // keeps the key for the following call. At the end the key is popped too.
    L->top[-1] = n->key;
    pushobj(L, &n->val);
    return 1;
  }
  L->top--;
  return 0;
}

int lua_getn(lua_State *L, int index) {
  TValue *t = Index(L, index);
  if (!ttistable(t)) luaD_error(L, "table expected");
  return luaH_getn(L, t->h);
}

void lua_concat(lua_State *L, int n) {
  // A single operand already is the result and stays in place.
  if (n < 2) {
    if (n == 0) lua_pushlstring(L, "", 0);
    return;
  }
  luaV_strconc(L, n, L->top);
  // With n = 3 the top falls by 2, leaving the first operand's slot, which holds the result. The
  // collector is checked only after that.
  L->top -= n - 1;
  luaC_check(L);
}
