/*
** lvm.cpp: the virtual machine and the operations with tag-method
** semantics (indexing, globals, arithmetic, order, concatenation).
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobject.h"
#include "lopcodes.h"

// Executes the instructions of Lua frames over one shared value stack, with short paths in the
// dispatch loop for numbers and plain tables and helpers for the remaining cases. A helper decides
// between the built-in meaning of an operation and a tag method, and builds the method's call at
// L->top, so its caller must first set L->top above the values that have to survive. luaV_execute
// keeps the frame's pc and top in local variables and writes them back before work that may call,
// raise an error or collect. Conversions between strings and numbers replace the value in its own
// slot.
int luaV_tonumber(TValue *obj) {
  if (ttisnumber(obj)) return 1;
  if (!ttisstring(obj)) return 0;
  double n;
  if (!luaO_str2d(svalue(obj), tsvalue(obj)->len, &n)) return 0;
  setnum(obj, n);
  return 1;
}

// Converts a number in place and leaves a string as it is. Other types give 0 and stay unchanged,
// so the caller still has the original value for its error message.
int luaV_tostring(lua_State *L, TValue *obj) {
  if (ttisstring(obj)) return 1;
  if (!ttisnumber(obj)) return 0;
  char s[32];
  luaO_num2str(nvalue(obj), s);
  setstr(obj, luaS_new(L, s));
  return 1;
}

// The top nelems values become the upvalues in stack order, the deepest one first, and the closure
// takes their place. With nelems 0 nothing is popped and the closure is simply pushed.
Closure *luaV_Cclosure(lua_State *L, lua_CFunction c, int nelems) {
  Closure *cl = luaF_newclosure(L, nelems, nullptr);
  cl->f = c;
  L->top -= nelems;
  for (int i = 0; i < nelems; i++) cl->upvalue[i] = L->top[i];
  setcl(L->top, cl);
  incr_top(L);
  return cl;
}

/* calls tm with up to three arguments (c may be NULL) and stores its first result in res */
void luaV_callTMres(lua_State *L, const TValue *tm, const TValue *a, const TValue *b, const TValue *c,
                    TValue *res) {
  // The call is built at L->top, and base and res are used again after it returns, so both must
  // still point at the same slots then.
  TValue *base = L->top;
  // Four slots are the most a call can take: the method and three arguments.
  if (L->stack_last - base < 4) luaD_stackoverflow(L);
  /* the operands may lie where the call is built */
  TValue va = *a, vb = *b, vc;
  if (c) vc = *c;
  base[0] = *tm;
  base[1] = va;
  base[2] = vb;
  int n = 3;
  if (c) base[n++] = vc;
  L->top = base + n;
  luaD_call(L, base, res ? 1 : 0);
  if (res) *res = *base;
  L->top = base;
}

// An untagged table goes straight to its raw value, while a tagged one is first asked for a
// gettable method, which replaces the raw access entirely. The index method is a fallback for both
// kinds and runs when the raw value is nil.
void luaV_gettable(lua_State *L, const TValue *t, const TValue *key, TValue *res) {
  const TValue *tm;
  if (ttistable(t)) {
    Table *h = t->h;
    int tg = h->tag;
    if (tg == TTABLE || ttisnil(tm = luaT_gettm(L, tg, TM_GETTABLE))) {
      const TValue *v = luaH_get(L, h, key);
      if (!ttisnil(v)) {
        *res = *v;
        return;
      }
      tm = luaT_gettm(L, tg, TM_INDEX);
      if (ttisnil(tm)) setnil(res);
      else luaV_callTMres(L, tm, t, key, nullptr, res);
      return;
    }
  } else {
    // A value that is not a table has no raw access to fall back on, so without a method the
    // indexing is an error.
    tm = luaT_gettmbyObj(L, t, TM_GETTABLE);
    if (ttisnil(tm)) luaG_typeerror(L, t, "index");
  }
  luaV_callTMres(L, tm, t, key, nullptr, res);
}

// A raw store happens for untagged tables and for tagged ones without a settable method. Anything
// else needs a method, whose result is dropped.
void luaV_settable(lua_State *L, const TValue *t, const TValue *key, const TValue *val) {
  const TValue *tm;
  if (ttistable(t) && (t->h->tag == TTABLE || ttisnil(tm = luaT_gettm(L, t->h->tag, TM_SETTABLE)))) {
    *luaH_set(L, t->h, key) = *val;
    return;
  }
  tm = luaT_gettmbyObj(L, t, TM_SETTABLE);
  if (ttisnil(tm)) luaG_typeerror(L, t, "index");
  // The operands are written without being copied first, unlike in luaV_callTMres, so t, key and
  // val must lie outside the slots from L->top on. Otherwise storing the method would overwrite
  // one before it is read.
  TValue *base = L->top;
  if (L->stack_last - base < 5) luaD_stackoverflow(L);
  base[0] = *tm;
  base[1] = *t;
  base[2] = *key;
  base[3] = *val;
  L->top = base + 4;
  luaD_call(L, base, 0);
  L->top = base;
}

// The method is chosen by the type of the global's present value. An undefined global reads as
// nil, so a method set for nil sees the access.
void luaV_getglobal(lua_State *L, TString *name, TValue *res) {
  const TValue *value = luaH_getstr(L->gt, name);
  const TValue *tm = luaT_gettmbyObj(L, value, TM_GETGLOBAL);
  if (ttisnil(tm)) {
    *res = *value;
    return;
  }
  TValue n, v = *value;
  setstr(&n, name);
  luaV_callTMres(L, tm, &n, &v, nullptr, res);
}

// The method is chosen by the old value, not by the one being assigned. It receives the name, the
// old value and the new value, and has to do the store itself, since none is made here after it.
void luaV_setglobal(lua_State *L, TString *name, const TValue *val) {
  const TValue *oldvalue = luaH_getstr(L->gt, name);
  const TValue *tm = luaT_gettmbyObj(L, oldvalue, TM_SETGLOBAL);
  if (ttisnil(tm)) {
    *luaH_setstr(L, L->gt, name) = *val;
    return;
  }
  TValue n, o = *oldvalue;
  setstr(&n, name);
  luaV_callTMres(L, tm, &n, &o, val, nullptr);
}

/* finds the method for a binary event: first operand, second operand, tag 0 */
static const TValue *bintm(lua_State *L, const TValue *p1, const TValue *p2, int event) {
  const TValue *tm = luaT_gettmbyObj(L, p1, event);
  if (ttisnil(tm)) tm = luaT_gettmbyObj(L, p2, event);
  if (ttisnil(tm)) tm = luaT_gettm(L, 0, event);
  return tm;
}

// The event's name is passed as a third argument, so one function can serve several events. A
// return of 0 means no method was found and leaves the choice of error to the caller.
static int call_binTM(lua_State *L, TValue *p1, TValue *p2, int event, TValue *res) {
  const TValue *tm = bintm(L, p1, p2, event);
  if (ttisnil(tm)) return 0;
  TValue ev;
  setstr(&ev, L->tmname[event]);
  luaV_callTMres(L, tm, p1, p2, &ev, res);
  return 1;
}

/* p1 = p1 op p2 where p1 and p2 are neighbouring stack slots */
void luaV_arith(lua_State *L, TValue *p1, TValue *p2, int event) {
  // p2 is converted in a copy, but p1 in its own slot. For "10" + {} the first operand is already
  // the number 10 when the second one fails, so that is what the method receives.
  TValue tmp = *p2;
  // Power has no built-in meaning here: even two numbers go to the method.
  if (event != TM_POW && luaV_tonumber(p1) && luaV_tonumber(&tmp)) {
    double a = nvalue(p1), b = nvalue(&tmp);
    switch (event) {
    case TM_ADD: setnum(p1, a + b); break;
    case TM_SUB: setnum(p1, a - b); break;
    case TM_MUL: setnum(p1, a * b); break;
    default: setnum(p1, a / b); break;
    }
    return;
  }
  L->top = p1; /* the method's call takes the operands' place */
  // The result lands in p1, and L->top is left at p1 too, so the callers in luaV_execute go on
  // with their own top.
  if (!call_binTM(L, p1, p2, event, p1)) {
    if (event == TM_POW) luaD_error(L, "undefined operation");
    luaG_binerror(L, p1, TNUMBER, "perform arithmetic on");
  }
}

static void unminus(lua_State *L, TValue *p) {
  // A numeric string is negated as a number, so "3" gives -3.
  if (luaV_tonumber(p)) {
    setnum(p, -nvalue(p));
    return;
  }
  const TValue *tm = luaT_gettmbyObj(L, p, TM_UNM);
  // The operation is treated as a binary one whose second operand is nil: the search goes through
  // the operand, nil and then tag 0, as bintm does, and the method is handed a nil second
  // argument.
  if (ttisnil(tm)) tm = luaT_gettm(L, TNIL, TM_UNM);
  if (ttisnil(tm)) tm = luaT_gettm(L, 0, TM_UNM);
  if (ttisnil(tm)) luaG_typeerror(L, p, "perform arithmetic on");
  TValue nil, ev;
  setnil(&nil);
  setstr(&ev, L->tmname[TM_UNM]);
  luaV_callTMres(L, tm, p, &nil, &ev, p);
}

// strcoll stops at a zero byte, so strings holding zeros are compared chunk by chunk. For "a\0b"
// and "a\0c" the first chunks are equal, both pointers move on by 2, and "b" against "c" decides.
static int l_strcmp(const TString *ls, const TString *rs) {
  const char *l = ls->data();
  size_t ll = ls->len;
  const char *r = rs->data();
  size_t lr = rs->len;
  for (;;) {
    int temp = std::strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = std::strlen(l);
    // The left string ends with this chunk. It is equal if the right one ends here too; otherwise
    // it is a prefix and sorts first, as "a" does before "a\0b".
    if (len == ll) return (len == lr) ? 0 : -1;
    if (len == lr) return 1;
    // Step over the zero byte as well. Neither string ended here, so at least that byte remains in
    // both and the lengths cannot go below zero.
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

/* l < r; el, er are the operands as written, for the error message */
int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r, const TValue *el, const TValue *er) {
  if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
  // Mixed operands are not converted: 1 < "2" needs a method, even though the string looks like a
  // number.
  TValue a = *l, b = *r;
  const TValue *tm = bintm(L, &a, &b, TM_LT);
  if (ttisnil(tm)) luaG_ordererror(L, el, er);
  TValue ev, res;
  setstr(&ev, L->tmname[TM_LT]);
  luaV_callTMres(L, tm, &a, &b, &ev, &res);
  // Any result but nil counts as true, including the number 0.
  return !ttisnil(&res);
}

static inline bool isstrnum(const TValue *o) { return ttisstring(o) || ttisnumber(o); }

/* the text of the string or number o: its own, or written into nb */
static inline const char *piecetext(const TValue *o, char *nb, size_t *len) {
  // A number's text exists only in nb, so it has to be copied out before nb is used for the next
  // piece.
  if (ttisstring(o)) {
    *len = tsvalue(o)->len;
    return svalue(o);
  }
  *len = luaO_num2str(nvalue(o), nb);
  return nb;
}

/*
** Joins the n strings and numbers from first on into one string at first.
** A result that fits is built in the state's buffer and interned from
** there, with no allocation when it exists already; a longer one is
** measured first and built in a new string.
*/
[[gnu::noinline]] static void joinpieces(lua_State *L, TValue *first, int n) {
  // The buffer is allocated at the first concatenation and kept in the state. If that fails the
  // pointer stays null, and the joining goes on by the measured way below.
  if (L->concatbuff == nullptr) L->concatbuff = static_cast<char *>(std::malloc(CONCAT_BUFFER));
  if (char *buff = L->concatbuff) {
    size_t pos = 0;
    int i = 0;
    for (; i < n; i++) {
      const TValue *o = first + i;
      if (ttisstring(o)) {
        size_t len = tsvalue(o)->len;
        // Written as a subtraction because pos never exceeds CONCAT_BUFFER, so the right side
        // cannot wrap, while pos + len could for a huge len.
        if (len > CONCAT_BUFFER - pos) break;
        const char *src = svalue(o);
        if (len < 8) /* short pieces, as the separators often are, without a call */
          for (size_t j = 0; j < len; j++) buff[pos + j] = src[j];
        else std::memcpy(buff + pos, src, len);
        pos += len;
      } else {
        if (CONCAT_BUFFER - pos < 32) break; /* a number's text and its zero */
        pos += luaO_num2str(nvalue(o), buff + pos);
      }
    }
    // i falls short of n when a piece did not fit. The partial text is then abandoned and the work
    // starts again from the first piece, which is possible because the operands have not been
    // touched.
    if (i == n) {
      setstr(first, luaS_newlstr(L, buff, pos));
      return;
    }
  }
  char nb[32];
  size_t tl = 0, len;
  // This pass fixes the exact length of the new string. The second pass must produce the same text
  // for each piece, or the copy would not match the space reserved.
  for (int i = 0; i < n; i++) {
    piecetext(first + i, nb, &len);
    tl += len;
  }
  TString *res = luaS_newraw(L, tl);
  char *dst = res->data();
  for (int i = 0; i < n; i++) {
    const char *piece = piecetext(first + i, nb, &len);
    std::memcpy(dst, piece, len);
    dst += len;
  }
  // first is also the first operand, so it is overwritten last. The string that luaS_intern
  // returns is the one stored, not res directly.
  setstr(first, luaS_intern(L, res));
}

/* concatenates the total values below top, leaving the result at top-total */
void luaV_strconc(lua_State *L, int total, TValue *top) {
  // Works from the right, and needs total to be at least 2. For the values "a", "b", t the pair
  // "b", t goes to a method, and its result is then joined with "a". For "a", 1, "b" the run grows
  // to n = 3 and is joined once.
  do {
    int n = 2;
    if (!isstrnum(top - 2) || !isstrnum(top - 1)) {
      // A number on the left is handed to the method as a string. A number on the right is left as
      // it is.
      if (ttisnumber(top - 2)) luaV_tostring(L, top - 2);
      if (!call_binTM(L, top - 2, top - 1, TM_CONCAT, top - 2)) luaG_binerror(L, top - 2, TSTRING, "concat");
    } else {
      while (n < total && isstrnum(top - n - 1)) n++;
      joinpieces(L, top - n, n);
    }
    // n values have become one, so n - 1 places vanish from both the count and the stack.
    total -= n - 1;
    top -= n - 1;
  } while (total > 1);
}

static void forerror(lua_State *L, const char *what) {
  // The fixed text takes 23 characters and what at most 30, so the message with its zero needs 54
  // of the 60 bytes.
  char buff[60];
  std::snprintf(buff, sizeof(buff), "`for' %.30s must be a number", what);
  luaD_error(L, buff);
}

/* the first live entry from node i into pair[0..1] (a nil key at the
   end); its node is kept in the table slot's spare word */
static void nextfrom(Table *h, int i, TValue *pair) {
  // The slots are table, key, value, with pair at the key. The index goes into the table's slot
  // below, so that OP_LFORLOOP can resume without searching for the key.
  for (; i < h->size; i++) {
    Node *n = &h->node[i];
    if (!ttisnil(&n->val)) {
      pair[-1].aux = i;
      pair[0] = n->key;
      pair[1] = n->val;
      return;
    }
  }
  setnil(pair);
}

/* t[k] for a number or string key, else nullptr (the full indexing decides) */
static inline const TValue *fastindex(const Table *t, const TValue *k) {
  // This is raw access, so callers must have checked that the table is untagged. A pointer to nil
  // means the key is absent, which differs from nullptr, where the key's type was not handled.
  if (ttisnumber(k)) [[likely]] return luaH_getnum(t, nvalue(k));
  return ttisstring(k) ? luaH_getstr(t, tsvalue(k)) : nullptr;
}

/* the slot of t[k] for a number or string key, else nullptr (the full assignment decides) */
static inline TValue *fastslot(lua_State *L, Table *t, const TValue *k) {
  // Also raw: the caller writes its value straight into the slot, so this is for untagged tables
  // alone.
  if (ttisnumber(k)) [[likely]] return luaH_setnum(L, t, nvalue(k));
  return ttisstring(k) ? luaH_setstr(L, t, tsvalue(k)) : nullptr;
}

/* top[0] = l + k by the general arithmetic, with the operands where a push
   of the local and of k would have put them */
static void addslow(lua_State *L, TValue *top, const TValue *l, int k) {
  // Uses two slots above the live stack and leaves the sum in the first. The local itself stays
  // unchanged, and OP_INCLOCAL copies the sum back.
  top[0] = *l;
  setnum(top + 1, k);
  L->top = top + 2;
  luaV_arith(L, top, top + 1, TM_ADD);
}

/* the method t[k] of a table, tagged or not, that needs no tag method to
   find it, else nullptr */
static inline const TValue *methodof(lua_State *L, const TValue *t, TString *k) {
  if (!ttistable(t)) return nullptr;
  int tg = t->h->tag;
  if (tg != TTABLE && !ttisnil(luaT_gettm(L, tg, TM_GETTABLE))) return nullptr;
  const TValue *v = luaH_getstr(t->h, k);
  // A nil v is still a valid answer when no index method exists for any tag: the result points at
  // nil, and the later call reports it.
  if (!ttisnil(v) || L->tmcount[TM_INDEX] == 0) return v;
  // With index methods about, a tagged table may still return nil if its own tag has none. An
  // untagged one is sent to the full lookup.
  return tg != TTABLE && ttisnil(luaT_gettm(L, tg, TM_INDEX)) ? v : nullptr;
}

// Runs from the current frame until a frame marked CI_FRESH returns. Calls between Lua functions
// reuse this loop rather than recursing, so cl, base, top, pc and kstr must be reloaded whenever
// L->ci changes.
void luaV_execute(lua_State *L) {
// Errors and hooks find the current instruction through savedpc, and called functions build above
// L->top. Several instructions move L->top again after this, to cover operands they have just
// written above top.
#define SAVE() (L->ci->savedpc = pc, L->top = top)
#if defined(__GNUC__)
  // An opcode's number is the index here, so the labels must stand in the order of the opcode
  // numbering. One entry out of place would run another instruction's code.
  static const void *const dispatch[NUM_OPCODES] = {
    &&L_OP_RETURN, &&L_OP_CALL, &&L_OP_PUSHNIL, &&L_OP_POP, &&L_OP_PUSHINT,
    &&L_OP_PUSHSTRING, &&L_OP_PUSHNUM, &&L_OP_PUSHUPVALUE, &&L_OP_GETLOCAL,
    &&L_OP_GETGLOBAL, &&L_OP_GETTABLE, &&L_OP_GETDOTTED, &&L_OP_GETINDEXED, &&L_OP_PUSHSELF,
    &&L_OP_CREATETABLE, &&L_OP_SETLOCAL, &&L_OP_SETGLOBAL, &&L_OP_SETTABLE, &&L_OP_SETLIST,
    &&L_OP_SETMAP, &&L_OP_ADD, &&L_OP_ADDI, &&L_OP_SUB, &&L_OP_MULT, &&L_OP_DIV, &&L_OP_POW,
    &&L_OP_ADDL, &&L_OP_SUBL, &&L_OP_MULTL, &&L_OP_MULTI, &&L_OP_DIVI,
    &&L_OP_ADDLL, &&L_OP_SUBLL, &&L_OP_MULTLL, &&L_OP_INCLOCAL,
    &&L_OP_CONCAT, &&L_OP_MINUS, &&L_OP_NOT,
    &&L_OP_JMPNE, &&L_OP_JMPEQ, &&L_OP_JMPLT, &&L_OP_JMPLE, &&L_OP_JMPGT, &&L_OP_JMPGE,
    &&L_OP_JMPT, &&L_OP_JMPF, &&L_OP_JMPONT, &&L_OP_JMPONF, &&L_OP_JMP,
    &&L_OP_FORPREP, &&L_OP_FORLOOP, &&L_OP_FORLOOPS, &&L_OP_LFORPREP, &&L_OP_LFORLOOP, &&L_OP_CLOSURE,
    &&L_OP_GETINDEXEDLL, &&L_OP_SETTABLELL, &&L_OP_PUSHLOCALS,
    &&L_OP_GETDOTTEDL, &&L_OP_PUSHSELFL, &&L_OP_CMPLK, &&L_OP_PUSHLOCALSTR, &&L_OP_ADDLI, &&L_OP_RETURNL};
  /* with a line hook every instruction passes through L_HOOK first */
#define H &&L_HOOK
  static const void *const hooktable[NUM_OPCODES] = {
    H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H,
    H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H, H,
    H, H, H, H};
#undef H
  // A new opcode would leave an unlisted entry in the hook table as a null pointer, and a hooked
  // frame would jump to it. The assertion forces the table to be extended as well.
  static_assert(NUM_OPCODES == 64, "hook table size");
#define LINEHOOKED() ((L->ci->flags & CI_LINEHOOK) && L->linehook)
  const void *const *disp;
  int hookline;
  const Instruction *hooklast;
// Gives each instruction both a label for the computed jump and a case for the switch, so one body
// serves both ways of dispatching.
#define vmcase(op) L_##op: case op:
#define vmbreak                     \
  do {                              \
    i = *pc++;                      \
    goto *disp[GET_OPCODE(i)];      \
  } while (0)
#else
#define vmcase(op) case op:
// Here it is a plain break, so it must not stand inside an inner loop or switch, where it would
// leave just that one.
#define vmbreak break
#endif
  Closure *cl;
  TString **kstr;
  TValue *base;
  TValue *top;
  const Instruction *pc;
newframe:
  cl = L->ci->func->cl;
  base = L->ci->base;
  top = L->top;
  pc = L->ci->savedpc;
#if defined(__GNUC__)
  disp = LINEHOOKED() ? hooktable : dispatch;
  // Starting values that match no earlier instruction, so the first one executed in the frame
  // counts as a new line.
  hookline = -1;
  hooklast = nullptr;
#endif
  kstr = cl->kstr;
  for (;;) {
    Instruction i = *pc++;
#if defined(__GNUC__)
    goto *disp[GET_OPCODE(i)];
  L_HOOK:
    // The hook was removed while this frame ran, so later instructions go through the plain table
    // again.
    if (!L->linehook) disp = dispatch;
    else {
      const Proto *p = cl->p;
      int line = luaG_getline(p, (int)(pc - 1 - p->code));
      // A line is reported when it changes or when execution did not move forward. A loop written
      // on one line thus gives an event per round: jumping from instruction 14 back to 10 keeps
      // the line, but 10 <= 14.
      if (L->allowhooks && (line != hookline || pc - 1 <= hooklast)) {
        SAVE();
        luaD_linehook(L, L->ci, line);
      }
      hookline = line;
      hooklast = pc - 1;
    }
    // Must use dispatch and not disp, which may still be the hook table and would lead straight
    // back here.
    goto *dispatch[GET_OPCODE(i)];
#endif
    switch (GET_OPCODE(i)) {
    vmcase(OP_RETURN)
      L->top = top;
      // From here on top marks the first result and L->top the end of them, which is what the code
      // at ret expects.
      top = base + GETARG_U(i);
      goto ret;
    vmcase(OP_RETURNL)
      /* as GETLOCAL, RETURN: the result goes on top of the frame */
      setobj(top, &base[GETARG_U(i)]);
      L->top = top + 1;
      goto ret;
    vmcase(OP_CALL) {
      TValue *func = base + GETARG_A(i);
      int nres = GETARG_B(i);
      if (nres == MULT_RET) nres = LUA_MULTRET;
      // Has to come before L->ci moves on, as it stores the return address in the caller's own
      // frame.
      SAVE();
      if (ttisfunction(func)) {
        int room = func->cl->callroom;
        // The short path needs enough stack, a free CallInfo and no hooks. Whatever fails a test
        // goes to luaD_precall, which also handles callees that are not functions.
        if (room != 0 && L->stack_last - top >= room && L->ci < L->end_ci && !L->callhook && !L->linehook) {
          /* a call of a Lua function without varargs: its frame is set up here */
          cl = func->cl;
          Proto *np = cl->p;
          base = func + 1;
          // Fits the arguments to the parameters. With two parameters, f(1) gets one nil added,
          // and f(1, 2, 3) has top moved back so that the 3 is dropped.
          TValue *lim = base + np->numparams;
          while (top < lim) setnil(top++);
          top = lim;
          pc = np->code;
          CallInfo *ci = ++L->ci;
          ci->func = func;
          ci->base = base;
          ci->savedpc = pc;
          ci->nresults = nres;
          ci->flags = CI_LUA | CI_CALLOP;
#if defined(__GNUC__)
          disp = dispatch; /* no line hook is set */
#endif
          kstr = cl->kstr;
          vmbreak; /* a dispatch of its own, as each call site has its callees */
        }
      }
      // A true result means a Lua frame was set up and has to be run. Otherwise the call is
      // already finished and its results end at L->top.
      if (luaD_precall(L, func, nres, CI_CALLOP)) goto newframe;
      top = L->top;
#if defined(__GNUC__)
      // The called function may have set or removed the line hook, so the table is chosen again.
      disp = LINEHOOKED() ? hooktable : dispatch;
#endif
      luaC_check(L);
      vmbreak;
    }
    vmcase(OP_PUSHNIL) {
      int n = GETARG_U(i);
      while (n--) setnil(top++);
      vmbreak;
    }
    vmcase(OP_POP) top -= GETARG_U(i); vmbreak;
    vmcase(OP_PUSHINT) setnum(top, GETARG_S(i)); top++; vmbreak;
    vmcase(OP_PUSHSTRING) setstr(top, kstr[GETARG_U(i)]); top++; vmbreak;
    vmcase(OP_PUSHNUM) setnum(top, cl->p->knum[GETARG_U(i)]); top++; vmbreak;
    vmcase(OP_PUSHUPVALUE) setobj(top, &cl->upvalue[GETARG_U(i)]); top++; vmbreak;
    vmcase(OP_GETLOCAL) setobj(top, &base[GETARG_U(i)]); top++; vmbreak;
    vmcase(OP_PUSHLOCALS)
      setobj(top, &base[GETARG_A(i)]);
      setobj(top + 1, &base[GETARG_B(i)]);
      top += 2;
      vmbreak;
    vmcase(OP_PUSHLOCALSTR)
      setobj(top, &base[GETARG_B(i)]);
      setstr(top + 1, kstr[GETARG_A(i)]);
      top += 2;
      vmbreak;
    vmcase(OP_GETGLOBAL) {
      TString *name = kstr[GETARG_U(i)];
      const TValue *v = luaH_getstr(L->gt, name);
      // A zero count for the event means no type has such a method, which saves the search by
      // value.
      if (L->tmcount[TM_GETGLOBAL] == 0 || ttisnil(luaT_gettmbyObj(L, v, TM_GETGLOBAL))) setobj(top, v);
      else {
        // The result slot is reserved below L->top while the method runs above it, holding nil
        // rather than whatever was left there.
        setnil(top);
        SAVE();
        L->top = top + 1;
        luaV_getglobal(L, name, top);
      }
      top++;
      vmbreak;
    }
    vmcase(OP_GETTABLE) {
      TValue *t = top - 2;
      if (ttistable(t) && t->h->tag == TTABLE) {
        const TValue *v = fastindex(t->h, top - 1);
        // A nil result is final only if no index method exists at all; otherwise the full lookup
        // has to decide.
        if (v && (!ttisnil(v) || L->tmcount[TM_INDEX] == 0)) {
          setobj(t, v);
          top--;
          vmbreak;
        }
      }
      SAVE();
      L->top = top - 1; /* a method's call starts in the key's place */
      luaV_gettable(L, t, top - 1, t);
      top--;
      vmbreak;
    }
    vmcase(OP_GETDOTTED) {
      TValue *t = top - 1;
      TString *k = kstr[GETARG_U(i)];
      if (ttistable(t) && t->h->tag == TTABLE) {
        const TValue *v = luaH_getstr(t->h, k);
        if (!ttisnil(v) || L->tmcount[TM_INDEX] == 0) {
          setobj(t, v);
          vmbreak;
        }
      }
      setstr(top, k);
      SAVE();
      L->top = top + 1;
      luaV_gettable(L, t, top, t);
      vmbreak;
    }
    vmcase(OP_GETDOTTEDL) {
      TValue *t = base + GETARG_B(i);
      TString *k = kstr[GETARG_A(i)];
      if (ttistable(t) && t->h->tag == TTABLE) {
        const TValue *v = luaH_getstr(t->h, k);
        if (!ttisnil(v) || L->tmcount[TM_INDEX] == 0) {
          setobj(top, v);
          top++;
          vmbreak;
        }
      }
      /* the operands go where GETLOCAL, PUSHSTRING would have put them */
      top[0] = *t;
      setstr(top + 1, k);
      goto gettable_above;
    }
    vmcase(OP_GETINDEXED) {
      TValue *t = top - 1;
      TValue *k = base + GETARG_U(i);
      if (ttistable(t) && t->h->tag == TTABLE) {
        const TValue *v = fastindex(t->h, k);
        if (v && (!ttisnil(v) || L->tmcount[TM_INDEX] == 0)) {
          setobj(t, v);
          vmbreak;
        }
      }
      *top = *k;
      SAVE();
      L->top = top + 1;
      luaV_gettable(L, t, top, t);
      vmbreak;
    }
    vmcase(OP_GETINDEXEDLL) {
      TValue *t = base + GETARG_A(i);
      TValue *k = base + GETARG_B(i);
      if (ttistable(t) && t->h->tag == TTABLE) {
        const TValue *v = fastindex(t->h, k);
        if (v && (!ttisnil(v) || L->tmcount[TM_INDEX] == 0)) {
          setobj(top, v);
          top++;
          vmbreak;
        }
      }
      /* the operands go where GETLOCAL, GETLOCAL would have put them */
      top[0] = *t;
      top[1] = *k;
    }
    gettable_above: /* top[0][top[1]] into top[0] */
      SAVE();
      L->top = top + 2;
      luaV_gettable(L, top, top + 1, top);
      top++;
      vmbreak;
    vmcase(OP_PUSHSELFL) {
      TValue *t = base + GETARG_B(i);
      TString *k = kstr[GETARG_A(i)];
      if (const TValue *v = methodof(L, t, k)) {
        setobj(top, v);
        setobj(top + 1, t);
        top += 2;
        vmbreak;
      }
      /* the receiver goes where GETLOCAL would have put it */
      setobj(top, t);
      top++;
      // The receiver is now at top - 1 and copied to top, with the key to follow. The shared code
      // replaces the lower copy by the method, leaving method and receiver in that order.
      setobj(top, top - 1);
      setstr(top + 1, k);
      goto self_above;
    }
    vmcase(OP_PUSHSELF) {
      TValue *t = top - 1;
      TString *k = kstr[GETARG_U(i)];
      // The receiver is copied up before its slot takes the method. The pair then has the layout
      // OP_CALL needs, the function with its first argument above it.
      setobj(top, t);
      if (const TValue *v = methodof(L, t, k)) {
        setobj(t, v);
        top++;
        vmbreak;
      }
      setstr(top + 1, k);
    }
    self_above: /* the method top[0][top[1]] into top[-1] */
      SAVE();
      L->top = top + 2;
      luaV_gettable(L, top, top + 1, top - 1);
      top++;
      vmbreak;
    vmcase(OP_CREATETABLE)
      SAVE();
      // The collector runs before the table is made, because afterwards the new table would not
      // yet be in a stack slot below L->top.
      luaC_check(L);
      settab(top, luaH_new(L, GETARG_U(i)));
      top++;
      vmbreak;
    vmcase(OP_SETLOCAL) --top; setobj(&base[GETARG_U(i)], top); vmbreak;
    vmcase(OP_SETGLOBAL) {
      TString *name = kstr[GETARG_U(i)];
      if (L->tmcount[TM_SETGLOBAL] == 0) *luaH_setstr(L, L->gt, name) = top[-1];
      else {
        SAVE();
        luaV_setglobal(L, name, top - 1);
      }
      top--;
      vmbreak;
    }
    vmcase(OP_SETTABLE) {
      // A is the distance from top down to the table, and B the number of values popped. With A =
      // 3 and B = 3 table, key and value all go; with B = 1 the table and key stay for later use.
      TValue *t = top - GETARG_A(i);
      TValue *slot;
      if (ttistable(t) && t->h->tag == TTABLE && (slot = fastslot(L, t->h, t + 1)) != nullptr) setobj(slot, top - 1);
      else {
        SAVE();
        luaV_settable(L, t, t + 1, top - 1);
      }
      top -= GETARG_B(i);
      vmbreak;
    }
    vmcase(OP_SETTABLELL) {
      TValue *t = base + GETARG_A(i);
      TValue *k = base + GETARG_B(i);
      TValue *slot;
      if (ttistable(t) && t->h->tag == TTABLE && (slot = fastslot(L, t->h, k)) != nullptr) setobj(slot, top - 1);
      else {
        /* the table and key go above the value, where an error names the table */
        top[0] = *t;
        top[1] = *k;
        SAVE();
        L->top = top + 2;
        luaV_settable(L, top, top + 1, top - 1);
      }
      top--;
      vmbreak;
    }
    vmcase(OP_SETLIST) {
      TValue *t = base + GETARG_B(i);
      int offset = GETARG_A(i);
      Table *h = t->h;
      SAVE();
      // Value n above the table gets the index offset + n: with offset 50 and three values, the
      // keys are 53, 52 and 51. The table then stays as the top value.
      for (int n = (int)(top - t) - 1; n >= 1; n--) *luaH_setnum(L, h, offset + n) = t[n];
      top = t + 1;
      vmbreak;
    }
    vmcase(OP_SETMAP) {
      TValue *t = base + GETARG_U(i);
      Table *h = t->h;
      SAVE();
      // Pairs are stored from the top down, so if a key occurs twice, the pair pushed first is
      // written last and its value remains.
      while (top > t + 1) {
        *luaH_set(L, h, top - 2) = top[-1];
        top -= 2;
      }
      vmbreak;
    }
#define ARITH(op, ev)                                                 \
  if (ttisnumber(top - 2) && ttisnumber(top - 1)) {                   \
    setnum(top - 2, nvalue(top - 2) op nvalue(top - 1));              \
  } else {                                                            \
    SAVE();                                                           \
    luaV_arith(L, top - 2, top - 1, ev);                              \
  }                                                                   \
  top--;                                                              \
  vmbreak;
    vmcase(OP_ADD) ARITH(+, TM_ADD)
    vmcase(OP_SUB) ARITH(-, TM_SUB)
    vmcase(OP_MULT) ARITH(*, TM_MUL)
    vmcase(OP_DIV) ARITH(/, TM_DIV)
#define ARITHL(op, ev)                                                \
  {                                                                   \
    TValue *l = base + GETARG_U(i);                                   \
    if (ttisnumber(top - 1) && ttisnumber(l)) {                       \
      setnum(top - 1, nvalue(top - 1) op nvalue(l));                  \
    } else {                                                          \
      SAVE();                                                         \
      *top = *l;                                                      \
      L->top = top + 1;                                               \
      luaV_arith(L, top - 1, top, ev);                                \
    }                                                                 \
    vmbreak;                                                          \
  }
    vmcase(OP_ADDL) ARITHL(+, TM_ADD)
    vmcase(OP_SUBL) ARITHL(-, TM_SUB)
    vmcase(OP_MULTL) ARITHL(*, TM_MUL)
#define ARITHI(op, ev)                                                \
  if (ttisnumber(top - 1)) setnum(top - 1, nvalue(top - 1) op GETARG_S(i)); \
  else {                                                              \
    SAVE();                                                           \
    setnum(top, GETARG_S(i));                                         \
    L->top = top + 1;                                                 \
    luaV_arith(L, top - 1, top, ev);                                  \
  }                                                                   \
  vmbreak;
#define ARITHLL(op, ev)                                               \
  {                                                                   \
    TValue *a = base + GETARG_A(i), *b = base + GETARG_B(i);          \
    if (ttisnumber(a) && ttisnumber(b)) {                             \
      setnum(top, nvalue(a) op nvalue(b));                            \
    } else {                                                          \
      SAVE();                                                         \
      top[0] = *a;                                                    \
      top[1] = *b;                                                    \
      L->top = top + 2;                                               \
      luaV_arith(L, top, top + 1, ev);                                \
    }                                                                 \
    top++;                                                            \
    vmbreak;                                                          \
  }
    vmcase(OP_ADDLL) ARITHLL(+, TM_ADD)
    vmcase(OP_SUBLL) ARITHLL(-, TM_SUB)
    vmcase(OP_MULTLL) ARITHLL(*, TM_MUL)
    vmcase(OP_MULTI) ARITHI(*, TM_MUL)
    vmcase(OP_DIVI) ARITHI(/, TM_DIV)
    vmcase(OP_INCLOCAL) {
      TValue *l = base + GETARG_A(i);
      // B holds the increment shifted by INCBIAS so that it can be negative: INCBIAS + 1 adds 1
      // and INCBIAS - 1 subtracts 1.
      int k = GETARG_B(i) - INCBIAS;
      if (ttisnumber(l)) setnum(l, nvalue(l) + k);
      else {
        SAVE();
        addslow(L, top, l, k);
        *l = *top;
      }
      vmbreak;
    }
    vmcase(OP_ADDLI) {
      TValue *l = base + GETARG_A(i);
      int k = GETARG_B(i) - INCBIAS;
      if (ttisnumber(l)) setnum(top, nvalue(l) + k);
      else {
        SAVE();
        addslow(L, top, l, k);
      }
      top++;
      vmbreak;
    }
    vmcase(OP_ADDI)
      if (ttisnumber(top - 1)) setnum(top - 1, nvalue(top - 1) + GETARG_S(i));
      else {
        SAVE();
        setnum(top, GETARG_S(i));
        L->top = top + 1;
        luaV_arith(L, top - 1, top, TM_ADD);
      }
      vmbreak;
    vmcase(OP_POW)
      SAVE();
      luaV_arith(L, top - 2, top - 1, TM_POW);
      top--;
      vmbreak;
    vmcase(OP_CONCAT) {
      int n = GETARG_U(i);
      SAVE();
      luaV_strconc(L, n, top);
      top -= n - 1;
      // L->top is lowered to just above the result before collecting, so the consumed operands no
      // longer count as live.
      L->top = top;
      luaC_check(L);
      vmbreak;
    }
    vmcase(OP_MINUS)
      if (ttisnumber(top - 1)) setnum(top - 1, -nvalue(top - 1));
      else {
        SAVE();
        unminus(L, top - 1);
      }
      vmbreak;
    vmcase(OP_NOT)
      if (ttisnil(top - 1)) setnum(top - 1, 1);
      else setnil(top - 1);
      vmbreak;
    vmcase(OP_JMPNE)
      top -= 2;
      // Numbers are compared directly, so a NaN is unequal even to itself and the jump is taken.
      if (ttisnumber(top) && ttisnumber(top + 1) ? nvalue(top) != nvalue(top + 1) : !luaO_equalObj(top, top + 1))
        pc += GETARG_S(i);
      vmbreak;
    vmcase(OP_JMPEQ)
      top -= 2;
      if (ttisnumber(top) && ttisnumber(top + 1) ? nvalue(top) == nvalue(top + 1) : luaO_equalObj(top, top + 1))
        pc += GETARG_S(i);
      vmbreak;
// The operands are popped first but still needed by the slow comparison, so L->top is set back
// above them to keep a method's call from overwriting them.
#define ORDER(cond, slow)                                             \
  {                                                                   \
    int res;                                                          \
    top -= 2;                                                         \
    if (ttisnumber(top) && ttisnumber(top + 1)) res = (cond);         \
    else {                                                            \
      L->ci->savedpc = pc;                                            \
      L->top = top + 2;                                               \
      res = (slow);                                                   \
    }                                                                 \
    if (res) pc += GETARG_S(i);                                       \
    vmbreak;                                                          \
  }
    // The four tests are built from "less than" by swapping and negating. a <= b is !(b < a), so 1
    // <= NaN jumps while 1 < NaN does not. The last two arguments keep the written order for the
    // error message.
    vmcase(OP_JMPLT) ORDER(nvalue(top) < nvalue(top + 1), luaV_lessthan(L, top, top + 1, top, top + 1))
    vmcase(OP_JMPLE) ORDER(!(nvalue(top + 1) < nvalue(top)), !luaV_lessthan(L, top + 1, top, top, top + 1))
    vmcase(OP_JMPGT) ORDER(nvalue(top + 1) < nvalue(top), luaV_lessthan(L, top + 1, top, top, top + 1))
    vmcase(OP_JMPGE) ORDER(!(nvalue(top) < nvalue(top + 1)), !luaV_lessthan(L, top, top + 1, top, top + 1))
    vmcase(OP_CMPLK) {
      TValue *l = base + GETARG_B(i);
      double k = cl->p->knum[GETARG_A(i)];
      if (ttisnumber(l)) {
        /* the comparison jump that follows, on the operands in place */
        double a = nvalue(l);
        // This instruction must be followed by a comparison jump, which is consumed here. pc then
        // stands behind it, so its offset counts from the same place as when the jump runs by
        // itself.
        Instruction j = *pc++;
        bool res;
        switch (GET_OPCODE(j)) {
        case OP_JMPNE: res = a != k; break;
        case OP_JMPEQ: res = a == k; break;
        case OP_JMPLT: res = a < k; break;
        case OP_JMPLE: res = !(k < a); break;
        case OP_JMPGT: res = k < a; break;
        default: res = !(a < k); break; /* OP_JMPGE */
        }
        if (res) pc += GETARG_S(j);
        vmbreak;
      }
      // For other types both operands are pushed, and the jump that follows runs as an ordinary
      // instruction, with its methods and errors.
      setobj(top, l);
      setnum(top + 1, k);
      top += 2;
      vmbreak;
    }
    vmcase(OP_JMPT)
      if (!ttisnil(--top)) pc += GETARG_S(i);
      vmbreak;
    vmcase(OP_JMPF)
      if (ttisnil(--top)) pc += GETARG_S(i);
      vmbreak;
    // The value stays on the stack when the jump is taken and is popped otherwise, so "x or y"
    // yields x itself, not a truth value. OP_JMPONF does the same for "and".
    vmcase(OP_JMPONT)
      if (ttisnil(top - 1)) top--;
      else pc += GETARG_S(i);
      vmbreak;
    vmcase(OP_JMPONF)
      if (!ttisnil(top - 1)) top--;
      else pc += GETARG_S(i);
      vmbreak;
    vmcase(OP_JMP) pc += GETARG_S(i); vmbreak;
    vmcase(OP_FORPREP) {
      SAVE();
      // The stack holds initial value, limit and step, each converted in place so that numeric
      // strings work. If several are bad, the step is reported first.
      if (!luaV_tonumber(top - 1)) forerror(L, "step");
      if (!luaV_tonumber(top - 2)) forerror(L, "limit");
      if (!luaV_tonumber(top - 3)) forerror(L, "initial value");
      double step = nvalue(top - 1), limit = nvalue(top - 2), v = nvalue(top - 3);
      /* the loop runs while v is not beyond the limit (so a NaN runs it) */
      if (step > 0 ? v > limit : v < limit) {
        top -= 3;
        pc += GETARG_S(i);
      }
      vmbreak;
    }
    vmcase(OP_FORLOOP) {
      // The index is an ordinary stack slot that the body may have assigned to, so its type is
      // checked again each round.
      if (!ttisnumber(top - 3)) {
        SAVE();
        forerror(L, "index");
      }
      double step = nvalue(top - 1), limit = nvalue(top - 2);
      // For 1, 3, 1 the index becomes 2 and 3 and jumps back, then 4 exceeds the limit and the
      // three control values are popped. A step of zero is tested like a negative one.
      double v = nvalue(top - 3) + step;
      setnum(top - 3, v);
      if (step > 0 ? !(v > limit) : !(v < limit)) pc += GETARG_S(i);
      else top -= 3;
      vmbreak;
    }
    vmcase(OP_FORLOOPS) {
      TValue *v = base + GETARG_A(i);
      if (!ttisnumber(v)) {
        SAVE();
        forerror(L, "index");
      }
      double step = nvalue(v + 2), limit = nvalue(v + 1);
      double nv = nvalue(v) + step;
      setnum(v, nv);
      if (step > 0 ? !(nv > limit) : !(nv < limit)) {
        // Setting top from the index slot discards whatever the body left above the three control
        // values, so no separate pop is needed before the jump back.
        top = v + 3;
        pc -= GETARG_B(i);
      } else top = v;
      vmbreak;
    }
    vmcase(OP_LFORPREP) {
      if (!ttistable(top - 1)) {
        SAVE();
        luaD_error(L, "`for' table must be a table");
      }
      // The traversal reads the nodes directly, without tag methods. An empty table is popped and
      // the body skipped.
      nextfrom(top[-1].h, 0, top);
      if (ttisnil(top)) {
        top--;
        pc += GETARG_S(i);
      } else top += 2;
      vmbreak;
    }
    vmcase(OP_LFORLOOP) {
      /* the next pair is found from the key's current value */
      Table *h = top[-3].h;
      int idx = top[-3].aux;
      // The remembered index is merely a hint. The body may have changed the key or the table's
      // nodes, so the bounds are checked first and then the key at that node.
      if (!(idx >= 0 && idx < h->size && luaO_equalObj(&h->node[idx].key, top - 2))) {
        idx = luaH_nodeindex(h, top - 2); /* the key was changed */
        if (idx < 0) {
          SAVE();
          luaD_error(L, "invalid key for `next'");
        }
      }
      // Entries whose value is nil are passed over, so removing the current entry does not stop
      // the loop. At the end table, key and value are popped together.
      nextfrom(h, idx + 1, top - 2);
      if (ttisnil(top - 2)) top -= 3;
      else pc += GETARG_S(i);
      vmbreak;
    }
    vmcase(OP_CLOSURE) {
      int nup = GETARG_B(i);
      SAVE();
      // The closure is created while its upvalues still lie below L->top, and they are popped
      // afterwards.
      Closure *ncl = luaF_newclosure(L, nup, cl->p->kproto[GETARG_A(i)]);
      top -= nup;
      for (int j = 0; j < nup; j++) setobj(&ncl->upvalue[j], &top[j]);
      setcl(top, ncl);
      top++;
      L->top = top;
      luaC_check(L);
      vmbreak;
    }
    }
    continue;
  ret: { /* the results are [top, L->top) */
    CallInfo *ci = L->ci;
    // Read before the frame is left, because L->ci soon refers to the caller.
    uint8_t flags = ci->flags;
    if (L->callhook) luaD_poscall(L, top);
    else {
      // Results move down to the function's slot. Copying upwards from the first one is right even
      // when the ranges overlap, as the target stays below the source.
      TValue *res = ci->func;
      TValue *last = L->top;
      int wanted = ci->nresults;
      L->ci = ci - 1;
      if (wanted == 1) {
        if (top < last) setobj(res, top);
        else setnil(res);
        res++;
      } else if (wanted == LUA_MULTRET) {
        for (; top < last; res++, top++) setobj(res, top);
      } else {
        // Copies what there is and fills up with nil: with three wanted and one returned, one
        // value is copied and two nils follow. Surplus results are dropped.
        for (; wanted > 0 && top < last; wanted--, res++, top++) setobj(res, top);
        for (; wanted > 0; wanted--) setnil(res++);
      }
      L->top = res;
    }
    // A fresh frame marks where this run of luaV_execute began, so control goes back to its
    // caller. Other frames continue with the Lua function that called them.
    if (flags & CI_FRESH) return;
    luaC_check(L);
    ci = L->ci;
    if (ci->flags & CI_LINEHOOK) goto newframe; /* the line events start again */
    cl = ci->func->cl;
    base = ci->base;
    top = L->top;
    pc = ci->savedpc;
    kstr = cl->kstr;
#if defined(__GNUC__)
    // The caller's frame has no line-hook flag, as tested above, so the plain table is right for
    // it.
    disp = dispatch;
    vmbreak; /* a dispatch of its own, apart from the calls' */
#else
    continue;
#endif
  }
  }
}
