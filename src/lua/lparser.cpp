/*
** lparser.cpp: the parser (one pass), with the `subnet' statement; code
** is emitted through the code generator (lcode.h).
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lcode.h"

// Turns a token stream into a function prototype in one recursive-descent pass, emitting
// stack-machine instructions while it reads, with no syntax tree in between. LexState holds the
// current token and the innermost FuncState, and each function being compiled has its own
// FuncState linked to the enclosing one. Expression routines fill an expdesc that delays the final
// push, so the caller can still choose a store, a jump or a number of call results. The tracked
// stacklevel must match the run-time stack after each statement, because local i lives in slot i.
// A nested function is closed first, and then its closure is pushed in the function around it.
#define MAXPARAMS 100
#define MAXVARSLH 254
#define MAXLEVELS 200
// Equals MAXARG_U, 2^26 - 1, because the element count ends up as the U argument of CREATETABLE.
#define MAXCONSTRUCTOR 67108863

static void expr(LexState *ls, expdesc *v);
static void parenexpr(LexState *ls, expdesc *v);
static void constructor(LexState *ls, expdesc *t);
static void chunk(LexState *ls);
static void body(LexState *ls, expdesc *v, bool needself, int line);

/*
** errors and token checks
*/

[[noreturn]] static void error_expected(LexState *ls, int token) {
  char buff[100], t[8];
  std::snprintf(buff, sizeof(buff), "`%.20s' expected", luaX_token2str(token, t));
  luaX_syntaxerror(ls, buff);
}

static void check(LexState *ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
  luaX_next(ls);
}

static void check_condition(LexState *ls, bool c, const char *msg) {
  if (!c) luaX_syntaxerror(ls, msg);
}

static int optional(LexState *ls, int c) {
  if (ls->t.token == c) {
    luaX_next(ls);
    return 1;
  }
  return 0;
}

static void check_match(LexState *ls, int what, int who, int where) {
  if (ls->t.token != what) {
    // When the opener is on the current line, its position adds nothing, so the short message is
    // used. error_expected does not return, so the longer message is built only for an opener on
    // another line.
    if (where == ls->linenumber) error_expected(ls, what);
    // The fixed text takes 34 characters, the two tokens at most 20 each and the line number at
    // most 11, so 85 characters and the terminator fit in the buffer.
    char buff[100], t1[8], t2[8];
    std::snprintf(buff, sizeof(buff), "`%.20s' expected (to close `%.20s' at line %d)", luaX_token2str(what, t1),
                  luaX_token2str(who, t2), where);
    luaX_syntaxerror(ls, buff);
  }
  luaX_next(ls);
}

static TString *str_checkname(LexState *ls) {
  check_condition(ls, ls->t.token == TK_NAME, "<name> expected");
  // The string is taken before luaX_next, which replaces the current token.
  TString *ts = ls->t.ts;
  luaX_next(ls);
  return ts;
}

static void enterlevel(LexState *ls) {
  // Bounds the recursion of the parser, and with it the use of the C stack. A successful
  // enterlevel must be paired with a leavelevel, or later code at a shallow depth would run into
  // the limit.
  if (++ls->nestlevel > MAXLEVELS) luaX_syntaxerror(ls, "too many syntax levels (limit=200)");
}

static void leavelevel(LexState *ls) { ls->nestlevel--; }

/*
** variables
*/

static int searchlocal(FuncState *fs, TString *n) {
  // The search runs from the newest local to the oldest, so an inner declaration hides an outer
  // one of the same name. Names are compared by pointer, which relies on equal names sharing one
  // TString. The index returned is also the stack slot of the local.
  for (int i = fs->nactloc - 1; i >= 0; i--)
    if (n == fs->locvars[fs->actloc[i]].name) return i;
  return -1;
}

/* a name: local of the current function or global; locals further out are an error */
static void singlevar(LexState *ls, TString *n, expdesc *var) {
  FuncState *fs = ls->fs;
  int l = searchlocal(fs, n);
  if (l >= 0) {
    luaK_init_exp(var, VLOCAL, l);
    return;
  }
  for (FuncState *level = fs->prev; level; level = level->prev)
    if (searchlocal(level, n) >= 0) luaX_error(ls, "cannot access a variable in outer scope", n->data());
  luaK_init_exp(var, VGLOBAL, luaK_string_constant(fs, n));
}

static int indexupvalue(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  // Two uses of the same outer variable share one upvalue. The stored description is in terms of
  // the enclosing function: a local slot there, or a constant index in its string table.
  for (int i = 0; i < fs->nupvalues; i++)
    if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->info) return i;
  luaX_checklimit(ls, fs->nupvalues + 1, MAXUPVALUES, "upvalues");
  fs->upvalues[fs->nupvalues] = *v;
  return fs->nupvalues++;
}

static void pushupvalue(LexState *ls, TString *n) {
  FuncState *fs = ls->fs;
  // The main function has nothing around it to take a value from, so both paths here end in an
  // error; only the message differs.
  if (fs->prev == nullptr) {
    if (searchlocal(fs, n) >= 0)
      luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
    luaX_error(ls, "cannot access upvalue in main", n->data());
  }
  if (searchlocal(fs, n) >= 0) luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
  expdesc v;
  // An upvalue may name a local of the directly enclosing function or a global. A local found
  // further out is an error, not a fallback to the global of that name.
  int l = searchlocal(fs->prev, n);
  if (l >= 0) luaK_init_exp(&v, VLOCAL, l);
  else {
    for (FuncState *level = fs->prev->prev; level; level = level->prev)
      if (searchlocal(level, n) >= 0)
        luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
    // The name goes into the constants of fs->prev and not of fs, because the enclosing function
    // runs the code that fetches the value, when it builds the closure in pushclosure.
    luaK_init_exp(&v, VGLOBAL, luaK_string_constant(fs->prev, n));
  }
  luaK_code_U(fs, OP_PUSHUPVALUE, indexupvalue(ls, &v), 1);
}

static void new_localvar(LexState *ls, TString *name, int n) {
  FuncState *fs = ls->fs;
  // The variable is registered n places beyond the active ones and stays invisible to searchlocal
  // until adjustlocalvars raises nactloc. This lets several names be declared before any of them
  // comes into scope: with 3 active locals, n = 0 and n = 1 reserve slots 3 and 4.
  luaX_checklimit(ls, fs->nactloc + n + 1, MAXLOCALS, "local variables");
  LocVar lv;
  lv.name = name;
  lv.startpc = 0;
  lv.endpc = 0;
  fs->locvars.push_back(lv);
  fs->actloc[fs->nactloc + n] = fs->locvars.size() - 1;
}

static void new_localvarstr(LexState *ls, const char *name, int n) { new_localvar(ls, luaS_newfixed(ls->L, name), n); }

static void adjustlocalvars(LexState *ls, int nvars) {
  FuncState *fs = ls->fs;
  while (nvars--) {
    // Activates the variables in slot order. The caller must see to it that their values are on
    // the stack, or will be when this code runs, since nothing is pushed here.
    fs->locvars[fs->actloc[fs->nactloc]].startpc = fs->pc();
    fs->nactloc++;
  }
}

static void removelocalvars(LexState *ls, int nvars) {
  FuncState *fs = ls->fs;
  while (nvars--) fs->locvars[fs->actloc[--fs->nactloc]].endpc = fs->pc();
}

/* `x = x + k' for a local x: one instruction */
static bool incrementlocal(FuncState *fs, int local) {
  // Looks only at the last instruction. For `x = x + 1' with x in slot 2 that is ADDLI 2 256, as
  // 256 - INCBIAS is 1; it becomes INCLOCAL 2 256, which leaves nothing on the stack and makes the
  // SETLOCAL unnecessary. A different source local fails the GETARG_A test and is stored the usual
  // way.
  Instruction *add = luaK_previous(fs);
  if (!add || GET_OPCODE(*add) != OP_ADDLI || GETARG_A(*add) != local) return false;
  int k = GETARG_B(*add);
  luaK_removelast(fs);
  luaK_code_AB(fs, OP_INCLOCAL, local, k, 0);
  return true;
}

/* `t[k] = v' for locals t and k and a constant or local v, all on one line,
   with the table and key pushed (PUSHLOCALS) before pc0 and the value at pc0:
   v is pushed first and one instruction stores it (nothing in between sees
   the order) */
static bool storelocalindexed(FuncState *fs, int pc0) {
  // The value must be exactly one instruction, and no jump may land after PUSHLOCALS, since the
  // two instructions are about to be replaced as a unit.
  if (fs->pc() != pc0 + 1 || pc0 < 1 || fs->lasttarget > pc0 - 1) return false;
  Instruction tk = fs->code[pc0 - 1], v = fs->code[pc0];
  if (GET_OPCODE(tk) != OP_PUSHLOCALS) return false;
  // The newest line record must start no later than PUSHLOCALS and be the current line. Otherwise
  // moving the instructions would attach them to the wrong line.
  if (fs->lines.back().pc > pc0 - 1 || fs->lines.back().line != fs->ls->lastline) return false;
  switch (GET_OPCODE(v)) {
  case OP_PUSHINT: case OP_PUSHNUM: case OP_PUSHSTRING:
  case OP_GETLOCAL: case OP_PUSHUPVALUE:
    break;
  case OP_PUSHNIL:
    // PUSHNIL U pushes U values, and only a single nil matches the one value that SETTABLELL pops.
    if (GETARG_U(v) == 1) break;
    return false;
  default: return false;
  }
  luaK_removelast(fs);
  luaK_removelast(fs);
  // The value goes up by one slot and SETTABLELL takes it down again, so the level ends where it
  // was before the table and key were pushed.
  luaK_code(fs, v, 1);
  luaK_code_AB(fs, OP_SETTABLELL, GETARG_A(tk), GETARG_B(tk), -1);
  return true;
}

static void storevar(LexState *ls, const expdesc *var) {
  FuncState *fs = ls->fs;
  switch (var->k) {
  case VLOCAL:
    if (!incrementlocal(fs, var->info)) luaK_code_U(fs, OP_SETLOCAL, var->info, -1);
    break;
  case VGLOBAL: luaK_code_U(fs, OP_SETGLOBAL, var->info, -1); break;
  // The table, key and value must be the three top slots: 3 is the distance to the table and also
  // the number of values to pop. exprstat handles indexed targets itself, as other values may lie
  // in between there.
  case VINDEXED: luaK_code_AB(fs, OP_SETTABLE, 3, 3, -3); break;
  default: break;
  }
}

/*
** functions
*/

static void open_func(LexState *ls, FuncState *fs) {
  Proto *f = luaF_newproto(ls->L);
  // Links the new state in front of the current one, so that name lookups can walk outwards
  // through prev. close_func undoes this by restoring ls->fs.
  fs->prev = ls->fs;
  fs->ls = ls;
  fs->L = ls->L;
  ls->fs = fs;
  fs->stacklevel = 0;
  fs->maxstack = 0;
  fs->lasttarget = 0;
  fs->nactloc = 0;
  fs->nupvalues = 0;
  fs->bl = nullptr;
  std::memset(fs->knumcache, 0, sizeof(fs->knumcache));
  fs->f = f;
  f->source = ls->source;
}

static void close_func(LexState *ls) {
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  // U is the current level, so the range stack[U..top) is empty. This ends a function whose text
  // has no return, and is emitted even after an explicit one.
  luaK_code_U(fs, OP_RETURN, fs->stacklevel, 0); /* no values */
  // Must come before locvars is released below, as it writes the end positions into those records,
  // and after the final RETURN, so that their ranges include it.
  removelocalvars(ls, fs->nactloc);
  size_t bytes = 0;
  // Sizes are read before the matching release call hands the array over to the prototype. The
  // byte count passed to each release is then charged to the state as a whole.
  f->sizecode = fs->pc();
  f->code = fs->code.release(&bytes);
  f->sizelines = fs->lines.size();
  f->lines = fs->lines.release(&bytes);
  f->stacklev = fs->lev.release(&bytes);
  f->sizeknum = fs->knum.size();
  f->knum = fs->knum.release(&bytes);
  f->sizekstr = fs->kstr.size();
  f->kstr = fs->kstr.release(&bytes);
  f->sizekproto = fs->kproto.size();
  f->kproto = fs->kproto.release(&bytes);
  f->sizelocvars = fs->locvars.size();
  f->locvars = fs->locvars.release(&bytes);
  f->maxstacksize = fs->maxstack;
  f->bytes = bytes;
  ls->L->nblocks += bytes;
  ls->fs = fs->prev;
}

static void pushclosure(LexState *ls, FuncState *func) {
  FuncState *fs = ls->fs;
  // Runs with ls->fs already back at the enclosing function, so each upvalue description is valid
  // here and pushes the current value. CLOSURE then replaces those values by one closure: with 3
  // upvalues the level changes by 1 - 3 = -2.
  for (int i = 0; i < func->nupvalues; i++) {
    expdesc up = func->upvalues[i];
    luaK_tostack(ls, &up, true);
  }
  if (fs->kproto.size() >= MAXARG_A - 1) luaX_syntaxerror(ls, "constant table overflow");
  fs->kproto.push_back(func->f);
  luaK_code_AB(fs, OP_CLOSURE, fs->kproto.size() - 1, func->nupvalues, 1 - func->nupvalues);
}

/*
** expressions
*/

static int explist1(LexState *ls, expdesc *v) {
  int n = 1;
  expr(ls, v);
  while (ls->t.token == ',') {
    // Only an expression followed by a comma is pushed here, cut to one value. The last is left as
    // described in v, so that the caller can keep a final call open: in `f(), g()' f gives one
    // value and g as many as are wanted.
    luaK_tostack(ls, v, true);
    luaX_next(ls);
    expr(ls, v);
    n++;
  }
  return n;
}

/* the arguments of a call of the function at stack slot `slot' */
static void funcargs(LexState *ls, expdesc *v, int slot) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
  case '(': {
    int line = ls->linenumber;
    luaX_next(ls);
    if (ls->t.token != ')') {
      expdesc args;
      explist1(ls, &args);
      // Passing false lets a call in last position deliver all its results as arguments.
      luaK_tostack(ls, &args, false);
    }
    check_match(ls, ')', '(', line);
    break;
  }
  case '{': {
    expdesc t;
    constructor(ls, &t);
    break;
  }
  case TK_STRING:
    luaK_code_string(fs, ls->t.ts);
    luaX_next(ls);
    break;
  default: luaX_syntaxerror(ls, "function arguments expected");
  }
  // With the function in slot 4 the level is set to 5 whatever the number of arguments, and the -1
  // of CALL brings it to 4. The results are added once their number is known.
  fs->stacklevel = slot + 1; /* the call pops the arguments; results are still open */
  int pc = luaK_code_AB(fs, OP_CALL, slot, MULT_RET, -1);
  luaK_init_exp(v, VEXP, 0);
  // The position of the CALL is kept so that luaK_setcallreturns can later replace MULT_RET in its
  // B argument by the number of results needed.
  v->call = pc;
}

static void var_or_func(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  if (optional(ls, '%')) {
    // The upvalue is pushed at once and becomes a plain value, so `%x = 1' is rejected later as an
    // assignment target, while `%x.y = 1' is accepted.
    pushupvalue(ls, str_checkname(ls));
    luaK_init_exp(v, VEXP, 0);
  } else singlevar(ls, str_checkname(ls), v);
  for (;;) {
    switch (ls->t.token) {
    case '.': {
      luaX_next(ls);
      luaK_tostack(ls, v, true);
      // This is the slot of the table; the key goes right above it. An indexed variable is
      // therefore a pair waiting on the stack, and the same two slots serve a later read or store.
      int slot = fs->stacklevel - 1;
      luaK_code_string(fs, str_checkname(ls));
      luaK_init_exp(v, VINDEXED, slot);
      v->line = ls->lastline;
      break;
    }
    case '[': {
      luaX_next(ls);
      luaK_tostack(ls, v, true);
      int slot = fs->stacklevel - 1;
      expdesc key;
      expr(ls, &key);
      luaK_tostack(ls, &key, true);
      // Taken before the closing bracket is consumed, so that the access is charged to the line
      // where the key ends.
      int line = ls->lastline;
      check(ls, ']');
      luaK_init_exp(v, VINDEXED, slot);
      v->line = line;
      break;
    }
    case ':': {
      luaX_next(ls);
      TString *name = str_checkname(ls);
      luaK_tostack(ls, v, true);
      // luaK_code_self turns the object in this slot into the method and puts the object above it.
      // The method sits where CALL expects the function, and the object counts as the first
      // argument.
      int slot = fs->stacklevel - 1;
      luaK_code_self(fs, name);
      funcargs(ls, v, slot);
      break;
    }
    case '(': case TK_STRING: case '{':
      luaK_tostack(ls, v, true);
      funcargs(ls, v, fs->stacklevel - 1);
      break;
    default: return;
    }
  }
}

/* constructors */

enum { PART_EMPTY, PART_LIST, PART_REC };

static void flushlist(FuncState *fs, int tslot, int stored) {
  // Everything above the table is taken off. With the table in slot 4 and three items the level is
  // 8, and the change is 4 + 1 - 8 = -3.
  luaK_code_AB(fs, OP_SETLIST, stored, tslot, tslot + 1 - fs->stacklevel);
}

static void flushmap(FuncState *fs, int tslot) {
  luaK_code_U(fs, OP_SETMAP, tslot, tslot + 1 - fs->stacklevel);
}

/*
** Items go to the table in groups of LFIELDS_PER_FLUSH through SETLIST,
** whose offset field ends at MAXARG_A; the items after that offset go in
** as pairs of index and value through SETMAP.
*/
static int listfields(LexState *ls, int tslot) {
  FuncState *fs = ls->fs;
  int n = 1, stored = 0;
  bool keyed = false;
  expdesc v;
  expr(ls, &v);
  luaK_tostack(ls, &v, true);
  while (ls->t.token == ',') {
    luaX_next(ls);
    // A trailing comma ends the list before any flush is considered, so a flush inside the loop is
    // followed by another item and the last flush has at least one to store.
    if (ls->t.token == ';' || ls->t.token == '}') break;
    if (keyed) {
      if ((n - stored) % RFIELDS_PER_FLUSH == 0) flushmap(fs, tslot);
    } else if (n % LFIELDS_PER_FLUSH == 0) {
      flushlist(fs, tslot, stored);
      stored = n;
      // The offset must fit in 17 bits, at most 131071. The group starting at 131068 still fits;
      // after it n is 131130, so the items from index 131131 on carry their own keys.
      keyed = n > MAXARG_A;
    }
    if (keyed) luaK_code_number(fs, n + 1);
    expr(ls, &v);
    // Each item gives one value, even a call in last position, so n stays equal to the number of
    // items on the stack and in the table.
    luaK_tostack(ls, &v, true);
    n++;
    luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  }
  if (keyed) flushmap(fs, tslot);
  else flushlist(fs, tslot, stored);
  return n;
}

static void recfield(LexState *ls) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
  case TK_NAME:
    luaK_code_string(fs, str_checkname(ls));
    break;
  case '[': {
    luaX_next(ls);
    expdesc k;
    expr(ls, &k);
    luaK_tostack(ls, &k, true);
    check(ls, ']');
    break;
  }
  default: luaX_syntaxerror(ls, "<name> or `[' expected");
  }
  check(ls, '=');
  expdesc v;
  expr(ls, &v);
  luaK_tostack(ls, &v, true);
}

static int recfields(LexState *ls, int tslot) {
  FuncState *fs = ls->fs;
  int n = 1;
  recfield(ls);
  while (ls->t.token == ',') {
    luaX_next(ls);
    if (ls->t.token == ';' || ls->t.token == '}') break;
    // Each field takes two slots, so 31 fields use as much stack as 62 list items.
    if (n % RFIELDS_PER_FLUSH == 0) flushmap(fs, tslot);
    recfield(ls);
    n++;
    luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  }
  flushmap(fs, tslot);
  return n;
}

static int constructor_part(LexState *ls, int tslot, int *kind) {
  switch (ls->t.token) {
  case ';': case '}':
    *kind = PART_EMPTY;
    return 0;
  case TK_NAME:
    // A name may begin a field `x = 1' or a list item such as `x' or `x + 1', and only the next
    // token tells them apart.
    luaX_lookahead(ls);
    if (ls->lookahead.token == '=') {
      *kind = PART_REC;
      return recfields(ls, tslot);
    }
    *kind = PART_LIST;
    return listfields(ls, tslot);
  case '[':
    *kind = PART_REC;
    return recfields(ls, tslot);
  case TK_SUBNET:
    /* the word that became reserved, used as a field name */
    luaX_lookahead(ls);
    if (ls->lookahead.token == '=') luaX_syntaxerror(ls, "<name> expected");
    *kind = PART_LIST;
    return listfields(ls, tslot);
  default:
    *kind = PART_LIST;
    return listfields(ls, tslot);
  }
}

static void constructor(LexState *ls, expdesc *t) {
  FuncState *fs = ls->fs;
  int line = ls->linenumber;
  check(ls, '{');
  int pc = luaK_code_U(fs, OP_CREATETABLE, 0, 1);
  int tslot = fs->stacklevel - 1;
  int kind1, kind2;
  int n = constructor_part(ls, tslot, &kind1);
  if (optional(ls, ';')) {
    n += constructor_part(ls, tslot, &kind2);
    // The two parts must be of different kinds unless one is empty: `{1, 2; x = 3}' is accepted
    // and `{1; 2}' is not.
    check_condition(ls, kind1 == PART_EMPTY || kind2 == PART_EMPTY || kind1 != kind2, "invalid constructor syntax");
  }
  check_match(ls, '}', '{', line);
  // Each part was limited by itself, but the sum of both must also fit in U, or SETARG_U would
  // lose its high bits.
  luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  // The size hint is known only now, so the instruction emitted at the start is patched in place.
  // It is found by index, as the code array has grown since.
  SETARG_U(fs->code[pc], n);
  luaK_init_exp(t, VEXP, 0);
}

static void simpleexp(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
  case TK_NUMBER: {
    /* coded once the number is read: its line, and the token an error names */
    double r = ls->t.r;
    luaX_next(ls);
    luaK_code_number(fs, r);
    break;
  }
  case TK_STRING:
    luaK_code_string(fs, ls->t.ts);
    luaX_next(ls);
    break;
  case TK_NIL:
    luaK_code_U(fs, OP_PUSHNIL, 1, 1);
    luaX_next(ls);
    break;
  case '{': constructor(ls, v); return;
  case TK_FUNCTION: {
    int line = ls->linenumber;
    luaX_next(ls);
    body(ls, v, false, line);
    return;
  }
  case '(':
    luaX_next(ls);
    parenexpr(ls, v);
    check(ls, ')');
    return;
  // The description is passed on as it is, so the caller still sees a variable or an open call and
  // not yet a pushed value.
  case TK_NAME: case '%': var_or_func(ls, v); return;
  default: luaX_syntaxerror(ls, "<expression> expected");
  }
  luaK_init_exp(v, VEXP, 0);
}

// The order matters: the values index priority, and also arith, cmp, withlocal and twolocals in
// posfix, whose range tests `op <= OPR_POW' and `op < OPR_DIV' depend on it too.
enum BinOpr {
  OPR_ADD, OPR_SUB, OPR_MULT, OPR_DIV, OPR_POW, OPR_CONCAT, OPR_NE, OPR_EQ, OPR_LT, OPR_LE,
  OPR_GT, OPR_GE, OPR_AND, OPR_OR, OPR_NOBINOPR
};

static BinOpr getbinopr(int op) {
  switch (op) {
  case '+': return OPR_ADD;
  case '-': return OPR_SUB;
  case '*': return OPR_MULT;
  case '/': return OPR_DIV;
  case '^': return OPR_POW;
  case TK_CONCAT: return OPR_CONCAT;
  case TK_NE: return OPR_NE;
  case TK_EQ: return OPR_EQ;
  case '<': return OPR_LT;
  case TK_LE: return OPR_LE;
  case '>': return OPR_GT;
  case TK_GE: return OPR_GE;
  case TK_AND: return OPR_AND;
  case TK_OR: return OPR_OR;
  default: return OPR_NOBINOPR;
  }
}

static const struct {
  int left, right;
} priority[] = {
  {5, 5}, {5, 5}, {6, 6}, {6, 6}, {9, 8}, {4, 3}, {2, 2}, {2, 2},
  {2, 2}, {2, 2}, {2, 2}, {2, 2}, {1, 1}, {1, 1}};

// Lies between `*' and `^': `-a * b' is (-a) * b because 6 is not above 7, while `-a ^ b' is -(a ^
// b) because 9 is.
#define UNARY_PRIORITY 7

// Runs after the operator is read and before the right operand is parsed, because the test and
// jump of `and' and `or', or the push of the left operand, must come first in the code.
static void infix(LexState *ls, BinOpr op, expdesc *v) {
  FuncState *fs = ls->fs;
  switch (op) {
  case OPR_AND: luaK_goiftrue(fs, v, true); break;
  case OPR_OR: {
    /* `nil or e' is e */
    Instruction *prev = luaK_previous(fs);
    if (v->k == VEXP && v->hasval && v->t == NO_JUMP && v->f == NO_JUMP && v->call < 0 && prev &&
        *prev == CREATE_U(OP_PUSHNIL, 1)) {
      luaK_removelast(fs);
      // The pushed nil is gone, and -2 marks this for posfix, which then returns the right operand
      // alone. The tests above make sure that the nil is the whole left operand, with no jumps or
      // call pending.
      v->info = -2;
      break;
    }
    luaK_goiffalse(fs, v, true);
    break;
  }
  default: luaK_tostack(ls, v, true); break;
  }
}

static void posfix(LexState *ls, BinOpr op, expdesc *v1, expdesc *v2) {
  FuncState *fs = ls->fs;
  switch (op) {
  case OPR_AND:
  case OPR_OR:
    /* `a or f()' and `a and f()' give one value */
    if (op == OPR_OR && v1->k == VEXP && v1->info == -2) {
      *v1 = *v2;
      luaK_setcallreturns(fs, v1, 1);
      return;
    }
    if (v2->k != VEXP) luaK_discharge(fs, v2);
    else luaK_setcallreturns(fs, v2, 1);
    // The jumps that leave with the left operand join the exits of the right one, so the result
    // has one list for each outcome. For `a and b and c' the false exits of a and b end up
    // together in f.
    if (op == OPR_AND) luaK_concatlist(fs, &v2->f, v1->f);
    else luaK_concatlist(fs, &v2->t, v1->t);
    *v1 = *v2;
    return;
  default: break;
  }
  luaK_tostack(ls, v2, true);
  static const OpCode arith[] = {OP_ADD, OP_SUB, OP_MULT, OP_DIV, OP_POW};
  static const OpCode cmp[] = {OP_JMPNE, OP_JMPEQ, OP_JMPLT, OP_JMPLE, OP_JMPGT, OP_JMPGE};
  if (op <= OPR_POW) {
    Instruction *prev = luaK_previous(fs);
    static const OpCode withlocal[] = {OP_ADDL, OP_SUBL, OP_MULTL};
    if ((op == OPR_ADD || op == OPR_SUB) && prev && GET_OPCODE(*prev) == OP_PUSHINT) {
      int k = GETARG_S(*prev);
      luaK_removelast(fs);
      // Drops the pushed integer and puts it into the instruction; subtraction adds the negative,
      // so `x - 3' is coded as adding -3.
      luaK_code_addint(fs, op == OPR_ADD ? k : -k);
    } else if ((op == OPR_MULT || op == OPR_DIV) && prev && GET_OPCODE(*prev) == OP_PUSHINT) {
      int k = GETARG_S(*prev);
      luaK_removelast(fs);
      luaK_code_S(fs, op == OPR_MULT ? OP_MULTI : OP_DIVI, k, 0);
    } else if (op < OPR_DIV && prev && GET_OPCODE(*prev) == OP_GETLOCAL) {
      static const OpCode twolocals[] = {OP_ADDLL, OP_SUBLL, OP_MULTLL};
      int l = GETARG_U(*prev);
      luaK_removelast(fs);
      Instruction *first = luaK_previous(fs);
      // If the left operand is a local too, both pushes go away: GETLOCAL 0, GETLOCAL 1 and a
      // subtraction become SUBLL 0 1. The left operand stays first, which matters for subtraction.
      if (first && GET_OPCODE(*first) == OP_GETLOCAL) {
        int a = GETARG_U(*first);
        luaK_removelast(fs);
        luaK_code_AB(fs, twolocals[op], a, l, 1);
      } else luaK_code_U(fs, withlocal[op], l, 0);
    } else luaK_code(fs, CREATE_0(arith[op]), -1);
    luaK_init_exp(v1, VEXP, 0);
  } else {
    luaK_compareoperands(fs);
    int j = luaK_code_jump(fs, cmp[op - OPR_NE], -2);
    luaK_init_exp(v1, VEXP, 0);
    // A comparison leaves no value, only a jump that is taken when it holds. A 1 or nil is
    // produced later only if a value is needed; a condition uses the jump directly.
    v1->hasval = false;
    v1->t = j;
  }
}

static void level_subexpr(LexState *ls, expdesc *v, int limit);

/* An expression in parentheses: one nesting level for the parenthesis and
   its contents, so `1+(1+(...))' nests one level per parenthesis. */
static void parenexpr(LexState *ls, expdesc *v) {
  enterlevel(ls);
  level_subexpr(ls, v, -1);
  leavelevel(ls);
}

/* An expression that starts with `(' is counted by its parenthesis. */
static void subexpr(LexState *ls, expdesc *v, int limit) {
  // Decided before parsing, since the token has moved on by the time the level is left.
  bool counted = ls->t.token != '(';
  if (counted) enterlevel(ls);
  level_subexpr(ls, v, limit);
  if (counted) leavelevel(ls);
}

static void level_subexpr(LexState *ls, expdesc *v, int limit) {
  if (ls->t.token == '-' || ls->t.token == TK_NOT) {
    int op = ls->t.token;
    luaX_next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    if (op == '-') luaK_code_minus(ls, v);
    else luaK_code_not(ls, v);
  } else simpleexp(ls, v);
  BinOpr op = getbinopr(ls->t.token);
  // An operator is taken only if it binds tighter than the limit. In `1 - 2 - 3' the right operand
  // is read with limit 5, so the second minus goes back to this loop and groups to the left. In `2
  // ^ 3 ^ 2' the limit is 8 and 9 exceeds it, so the right side takes the second power.
  while (op != OPR_NOBINOPR && priority[op].left > limit) {
    luaX_next(ls);
    if (op == OPR_CONCAT) {
      /* a chain of `..' is one instruction */
      luaK_tostack(ls, v, true);
      int n = 1;
      for (;;) {
        expdesc v2;
        // Uses the left priority, so an operand stops at the next `..' and this loop collects it.
        // `a .. b .. c' pushes three values and ends in CONCAT 3, a change of -2.
        subexpr(ls, &v2, priority[OPR_CONCAT].left);
        luaK_tostack(ls, &v2, true);
        n++;
        if (ls->t.token != TK_CONCAT) break;
        luaX_next(ls);
      }
      luaK_code_U(ls->fs, OP_CONCAT, n, 1 - n);
      luaK_init_exp(v, VEXP, 0);
    } else {
      infix(ls, op, v);
      expdesc v2;
      subexpr(ls, &v2, priority[op].right);
      posfix(ls, op, v, &v2);
    }
    op = getbinopr(ls->t.token);
  }
}

static void expr(LexState *ls, expdesc *v) { subexpr(ls, v, -1); }

/*
** statements
*/

static bool block_follow(int token) {
  switch (token) {
  case TK_ELSE: case TK_ELSEIF: case TK_END: case TK_UNTIL: case TK_EOS: return true;
  default: return false;
  }
}

static void block(LexState *ls) {
  FuncState *fs = ls->fs;
  int nactloc = fs->nactloc;
  enterlevel(ls);
  chunk(ls);
  // Pops the locals declared in the block, which are on top of the stack at its end. They are then
  // removed from scope, after the POP, so their ranges include it.
  luaK_adjuststack(fs, fs->nactloc - nactloc);
  removelocalvars(ls, fs->nactloc - nactloc);
  leavelevel(ls);
}

static void enterbreak(FuncState *fs, BlockCnt *bl) {
  // The level to which a break must bring the stack before it jumps.
  bl->stacklevel = fs->stacklevel;
  bl->breaklist = NO_JUMP;
  bl->previous = fs->bl;
  fs->bl = bl;
}

static void leavebreak(FuncState *fs, BlockCnt *bl) {
  fs->bl = bl->previous;
  luaK_patchtohere(fs, bl->breaklist);
}

/* the number of values of an expression list adjusted to nvars */
static void adjust_mult_assign(LexState *ls, int nvars, expdesc *last, int nexps) {
  FuncState *fs = ls->fs;
  if (last->k == VEXP && last->call >= 0 && last->t == NO_JUMP && last->f == NO_JUMP) {
    // The call must supply what the other expressions do not. `a, b, c = 1, f()' needs 3 - 1 = 2
    // results; `a = 1, 2, f()' gives -1, so the call keeps none and one extra value is popped.
    int needed = nvars - (nexps - 1);
    if (needed < 0) {
      luaK_setcallreturns(fs, last, 0);
      luaK_adjuststack(fs, -needed);
    } else luaK_setcallreturns(fs, last, needed);
  } else {
    luaK_tostack(ls, last, true);
    // A positive difference pops surplus values and a negative one pushes nils: `a, b = 1' gives
    // -1 and adds one nil.
    luaK_adjuststack(fs, nexps - nvars);
  }
}

static void exprstat(LexState *ls) {
  FuncState *fs = ls->fs;
  expdesc v;
  var_or_func(ls, &v);
  if (v.k == VEXP) {
    check_condition(ls, v.call >= 0, "syntax error");
    // A call used as a statement drops its results, which brings the level back to where the
    // statement began.
    luaK_setcallreturns(fs, &v, 0);
    return;
  }
  // The first target has been parsed already, and an indexed one has left its table and key on the
  // stack, so these two are taken off to get the level before the statement.
  int level0 = fs->stacklevel - (v.k == VINDEXED ? 2 : 0);
  std::vector<expdesc> vars;
  vars.push_back(v);
  while (ls->t.token == ',') {
    luaX_next(ls);
    expdesc nv;
    var_or_func(ls, &nv);
    check_condition(ls, nv.k != VEXP, "syntax error");
    vars.push_back(nv);
    luaX_checklimit(ls, (int)vars.size(), MAXVARSLH, "variables in a multiple assignment");
  }
  if (vars.size() == 1 && v.k == VINDEXED) luaK_pushlocals(fs);
  check(ls, '=');
  // Marks where the value begins, so that storelocalindexed can tell whether it took a single
  // instruction.
  int pc0 = fs->pc();
  expdesc e;
  int nexps = explist1(ls, &e);
  adjust_mult_assign(ls, (int)vars.size(), &e, nexps);
  // The last value is on top, so the targets are served from right to left.
  for (int i = (int)vars.size() - 1; i >= 0; i--) {
    const expdesc &var = vars[i];
    if (var.k == VINDEXED && vars.size() == 1 && storelocalindexed(fs, pc0)) break;
    if (var.k == VINDEXED) {
      // For `a.x, b.y = 1, 2' at level 0, a and "x" are in slots 0 and 1, b and "y" in 2 and 3,
      // the values in 4 and 5. The store to b.y uses distance 6 - 2 = 4 and pops only the value;
      // that to a.x uses 5 - 0 = 5. At distance 3 the table and key lie right under the value and
      // are popped with it.
      int a = fs->stacklevel - var.info;
      int b = a == 3 ? 3 : 1;
      luaK_code_AB(fs, OP_SETTABLE, a, b, -b);
    } else storevar(ls, &var);
  }
  // Removes the tables and keys that the stores had to leave below other values.
  luaK_adjuststack(fs, fs->stacklevel - level0);
}

static void cond(LexState *ls, expdesc *v) {
  expr(ls, v);
  luaK_goiftrue(ls->fs, v, false);
}

/*
** The condition of a while loop is placed after the body, so that each
** iteration runs one jump less: its code is generated before the body (and
** checked as a condition there), kept, and placed again after the body.
*/
static void whilestat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int tocond = luaK_code_jump(fs, OP_JMP, 0);
  int pc0 = fs->pc();
  int level0 = fs->stacklevel;
  expdesc v;
  expr(ls, &v);
  CodePiece condition;
  // Saved before any conditional jump is added, so the copy holds just the expression and can be
  // given the opposite jump after the body.
  luaK_savecode(fs, pc0, &condition);
  int condline = ls->lastline;
  // A copy is used up by this trial, since v must still describe the saved code when it is pasted.
  expdesc check_v = v;
  luaK_goiftrue(fs, &check_v, false);
  while (fs->pc() > pc0) luaK_removelast(fs);
  fs->stacklevel = level0;
  check(ls, TK_DO);
  int blockinit = luaK_getlabel(fs);
  enterbreak(fs, &bl);
  block(ls);
  check_match(ls, TK_END, TK_WHILE, line);
  luaK_fixjump(fs, tocond, luaK_getlabel(fs));
  /* the jumps are coded as if the condition were just read, before `do' */
  Token after = ls->t;
  int afterline = ls->lastline;
  ls->t.token = TK_DO;
  ls->lastline = condline;
  luaK_paste(fs, &condition, &v);
  luaK_goiffalse(fs, &v, false);
  // The jumps taken when the condition holds go back to the body, and a false condition falls
  // through to the end of the loop, where the breaks also land.
  luaK_patchlist(fs, v.t, blockinit);
  ls->t = after;
  ls->lastline = afterline;
  leavebreak(fs, &bl);
}

static void repeatstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int repeat_init = luaK_getlabel(fs);
  enterbreak(fs, &bl);
  // block drops the locals of the body before the condition is read, so a name after `until' does
  // not refer to a local declared inside the loop.
  block(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  expdesc v;
  cond(ls, &v);
  luaK_patchlist(fs, v.f, repeat_init);
  leavebreak(fs, &bl);
}

static void exp1(LexState *ls) {
  expdesc e;
  expr(ls, &e);
  luaK_tostack(ls, &e, true);
}

static void forbody(LexState *ls, int nvar, OpCode prepfor, OpCode loopfor) {
  FuncState *fs = ls->fs;
  // A list loop starts with only its table on the stack, so its preparation adds the slots of the
  // key and value; a numeric loop already has all three.
  int prep = luaK_code_jump(fs, prepfor, prepfor == OP_LFORPREP ? 2 : 0);
  int blockinit = luaK_getlabel(fs);
  check(ls, TK_DO);
  adjustlocalvars(ls, nvar);
  block(ls);
  Instruction *prev = luaK_previous(fs);
  int slot = fs->stacklevel - nvar;
  // B has 9 bits, so this form is used only when the jump back is at most 511 instructions. The
  // distance is measured here with the POP still present, one more than will be needed.
  if (loopfor == OP_FORLOOP && prev && GET_OPCODE(*prev) == OP_POP && fs->pc() + 1 - blockinit <= MAXARG_B) {
    /* the loop instruction pops the locals of the body itself */
    luaK_removelast(fs);
    // The distance counts from the next instruction: a FORLOOPS at 20 with its body at 10 has B =
    // 11. Removing the POP puts the locals back in the level, so the change covers them and the
    // three loop variables.
    luaK_code_AB(fs, OP_FORLOOPS, slot, fs->pc() + 1 - blockinit, slot - fs->stacklevel);
  } else luaK_fixjump(fs, luaK_code_jump(fs, loopfor, -nvar), blockinit);
  // The preparation jumps past the loop when there is nothing to run.
  luaK_fixjump(fs, prep, luaK_getlabel(fs));
  removelocalvars(ls, nvar);
}

static void fornum(LexState *ls, TString *varname) {
  FuncState *fs = ls->fs;
  check(ls, '=');
  exp1(ls);
  check(ls, ',');
  exp1(ls);
  if (optional(ls, ',')) exp1(ls);
  else luaK_code_S(fs, OP_PUSHINT, 1, 1);
  // Declared after the bounds are coded, so in `for i = i, 10' the second i is an outer variable.
  // The names in parentheses cannot be written in a program and so cannot clash.
  new_localvar(ls, varname, 0);
  new_localvarstr(ls, "(limit)", 1);
  new_localvarstr(ls, "(step)", 2);
  forbody(ls, 3, OP_FORPREP, OP_FORLOOP);
}

static void forlist(LexState *ls, TString *indexname) {
  check(ls, ',');
  TString *valname = str_checkname(ls);
  // `in' is not a reserved word, so it arrives as an ordinary name and is compared by its text.
  check_condition(ls, ls->t.token == TK_NAME && std::strcmp(ls->t.ts->data(), "in") == 0, "`in' expected");
  luaX_next(ls);
  exp1(ls);
  /* three slots: the table, the key (which the next pair is found from)
     and the value */
  new_localvarstr(ls, "(table)", 0);
  new_localvar(ls, indexname, 1);
  new_localvar(ls, valname, 2);
  forbody(ls, 3, OP_LFORPREP, OP_LFORLOOP);
}

static void forstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  // Entered before the loop values are pushed, so a break pops the loop variables along with the
  // locals of the body.
  enterbreak(fs, &bl);
  luaX_next(ls);
  TString *varname = str_checkname(ls);
  switch (ls->t.token) {
  case '=': fornum(ls, varname); break;
  case ',': forlist(ls, varname); break;
  default: luaX_syntaxerror(ls, "`=' or `,' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leavebreak(fs, &bl);
}

static void test_then_block(LexState *ls, expdesc *v) {
  luaX_next(ls);
  cond(ls, v);
  check(ls, TK_THEN);
  block(ls);
}

static void ifstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  expdesc v;
  int escapelist = NO_JUMP;
  test_then_block(ls, &v);
  while (ls->t.token == TK_ELSEIF) {
    // The jump that ends the finished branch must be coded before the false exits are patched, so
    // that a failed test lands behind it and reaches the next test.
    luaK_concatlist(fs, &escapelist, luaK_code_jump(fs, OP_JMP, 0));
    luaK_patchtohere(fs, v.f);
    test_then_block(ls, &v);
  }
  if (ls->t.token == TK_ELSE) {
    luaK_concatlist(fs, &escapelist, luaK_code_jump(fs, OP_JMP, 0));
    luaK_patchtohere(fs, v.f);
    luaX_next(ls);
    block(ls);
  } else luaK_concatlist(fs, &escapelist, v.f);
  luaK_patchtohere(fs, escapelist);
  check_match(ls, TK_END, TK_IF, line);
}

static void localstat(LexState *ls) {
  FuncState *fs = ls->fs;
  int nvars = 0;
  do {
    luaX_next(ls);
    new_localvar(ls, str_checkname(ls), nvars++);
  } while (ls->t.token == ',');
  if (optional(ls, '=')) {
    expdesc e;
    int nexps = explist1(ls, &e);
    // The values are left in place and become the variables themselves; no store is needed.
    adjust_mult_assign(ls, nvars, &e, nexps);
  } else luaK_adjuststack(fs, -nvars);
  // The names become active only after the expressions, so in `local x = x' the right-hand x is
  // the earlier variable.
  adjustlocalvars(ls, nvars);
}

static bool funcname(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  bool needself = false;
  singlevar(ls, str_checkname(ls), v);
  if (ls->t.token == ':' || ls->t.token == '.') {
    needself = ls->t.token == ':';
    luaX_next(ls);
    luaK_tostack(ls, v, true);
    int slot = fs->stacklevel - 1;
    luaK_code_string(fs, str_checkname(ls));
    // The table and key wait on the stack while the body is compiled; the closure then lands above
    // them, which is the layout that storevar expects. Only one field can follow the name.
    luaK_init_exp(v, VINDEXED, slot);
  }
  return needself;
}

static void funcstat(LexState *ls, int line) {
  luaX_next(ls);
  expdesc v, b;
  bool needself = funcname(ls, &v);
  body(ls, &b, needself, line);
  storevar(ls, &v);
}

static void retstat(LexState *ls) {
  FuncState *fs = ls->fs;
  luaX_next(ls);
  if (!block_follow(ls->t.token)) {
    expdesc e;
    explist1(ls, &e);
    luaK_tostack(ls, &e, false);
  }
  luaK_code_return(fs);
  // Nothing runs after a return, but the enclosing block still pops its locals in the code, so the
  // level is set back to the active locals alone.
  fs->stacklevel = fs->nactloc;
}

static void breakstat(LexState *ls) {
  FuncState *fs = ls->fs;
  BlockCnt *bl = fs->bl;
  int currentlevel = fs->stacklevel;
  // Each function starts with no loop, so a break inside a nested function cannot leave a loop of
  // the outer one.
  check_condition(ls, bl != nullptr, "no loop to break");
  luaX_next(ls);
  luaK_adjuststack(fs, currentlevel - bl->stacklevel);
  luaK_concatlist(fs, &bl->breaklist, luaK_code_jump(fs, OP_JMP, 0));
  // The pops apply only on the path that jumps away. The code that follows is compiled as if the
  // values were still there, so the enclosing block can count them.
  fs->stacklevel = currentlevel;
}

void luaY_subnetstat(LexState *ls, int line);

/* returns whether the statement must be the last of its block */
static bool stat(LexState *ls) {
  int line = ls->linenumber;
  switch (ls->t.token) {
  case TK_IF: ifstat(ls, line); return false;
  case TK_WHILE: whilestat(ls, line); return false;
  case TK_DO:
    luaX_next(ls);
    block(ls);
    check_match(ls, TK_END, TK_DO, line);
    return false;
  case TK_FOR: forstat(ls, line); return false;
  case TK_REPEAT: repeatstat(ls, line); return false;
  case TK_FUNCTION: funcstat(ls, line); return false;
  case TK_SUBNET: luaY_subnetstat(ls, line); return false;
  case TK_LOCAL: localstat(ls); return false;
  case TK_RETURN: retstat(ls); return true;
  case TK_BREAK: breakstat(ls); return true;
  case TK_NAME: case '%': exprstat(ls); return false;
  default: luaX_syntaxerror(ls, "<statement> expected");
  }
}

static void chunk(LexState *ls) {
  bool islast = false;
  while (!islast && !block_follow(ls->t.token)) {
    islast = stat(ls);
    optional(ls, ';');
  }
}

static void parlist(LexState *ls) {
  FuncState *fs = ls->fs;
  int nparams = 0;
  bool dots = false;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
      case TK_DOTS:
        luaX_next(ls);
        dots = true;
        break;
      case TK_NAME:
        new_localvar(ls, str_checkname(ls), nparams++);
        break;
      default: luaX_syntaxerror(ls, "<name> or `...' expected");
      }
    } while (!dots && optional(ls, ','));
  }
  adjustlocalvars(ls, nparams);
  luaX_checklimit(ls, fs->nactloc, MAXPARAMS, "parameters");
  // Counts `self' as well, which body has already activated. The `arg' local is added afterwards
  // and so is not a parameter: `(a, b, ...)' has 2 parameters and starts with 3 slots in use.
  fs->f->numparams = fs->nactloc;
  fs->f->is_vararg = dots;
  if (dots) {
    new_localvarstr(ls, "arg", 0);
    adjustlocalvars(ls, 1);
  }
  luaK_deltastack(fs, fs->nactloc);
}

static void body(LexState *ls, expdesc *e, bool needself, int line) {
  FuncState new_fs;
  open_func(ls, &new_fs);
  new_fs.f->linedefined = line;
  check(ls, '(');
  if (needself) {
    new_localvarstr(ls, "self", 0);
    adjustlocalvars(ls, 1);
  }
  parlist(ls);
  check(ls, ')');
  chunk(ls);
  check_match(ls, TK_END, TK_FUNCTION, line);
  // close_func makes the enclosing function current again, which pushclosure needs; new_fs still
  // holds the upvalue list that it reads.
  close_func(ls);
  pushclosure(ls, &new_fs);
  luaK_init_exp(e, VEXP, 0);
}

/*
** The subnet statement: `subnet N (p1, ..., pk) block end' stands for
**   N = function (args) local p1 = <init 1> ... local pk = <init k> block end
**   N = subnetize(N)
** where the initialiser of parameter p at position i is
**   args[i] or args["p"] or (M and M["p"])
** and M is the visible local `material' if an earlier parameter declared it,
** else nil.
*/

static void subnetparam(LexState *ls, int i, TString *name) {
  FuncState *fs = ls->fs;
  TString *argsname = luaS_new(ls->L, "args");
  expdesc v, k;
  /* args[i] */
  singlevar(ls, argsname, &v);
  luaK_tostack(ls, &v, true);
  int slot = fs->stacklevel - 1;
  luaK_code_number(fs, i);
  luaK_init_exp(&v, VINDEXED, slot);
  v.line = ls->lastline;
  // A true args[i] jumps out with its value; otherwise the value is dropped and the next choice is
  // tried. The exits gathered in v.t all meet at the final luaK_tostack, which leaves one value
  // for the parameter.
  luaK_goiffalse(fs, &v, true);
  /* or args["p"] */
  singlevar(ls, argsname, &k);
  luaK_tostack(ls, &k, true);
  slot = fs->stacklevel - 1;
  luaK_code_string(fs, name);
  luaK_init_exp(&k, VINDEXED, slot);
  k.line = ls->lastline;
  posfix(ls, OPR_OR, &v, &k);
  luaK_goiffalse(fs, &v, true);
  /* or (M and M["p"]) */
  TString *matname = luaS_new(ls->L, "material");
  expdesc m;
  // The parameter being initialised is not active yet, so one called `material' does not find
  // itself here and gets nil as its last choice.
  if (searchlocal(fs, matname) >= 0) {
    singlevar(ls, matname, &m);
    luaK_goiftrue(fs, &m, true);
    expdesc mk;
    singlevar(ls, matname, &mk);
    luaK_tostack(ls, &mk, true);
    slot = fs->stacklevel - 1;
    luaK_code_string(fs, name);
    luaK_init_exp(&mk, VINDEXED, slot);
    mk.line = ls->lastline;
    posfix(ls, OPR_AND, &m, &mk);
  } else {
    // A `material' local to an outer function is an error, as for other names, but a global of
    // that name is not consulted.
    for (FuncState *level = fs->prev; level; level = level->prev)
      if (searchlocal(level, matname) >= 0)
        luaX_error(ls, "cannot access a variable in outer scope", matname->data());
    luaK_code_U(fs, OP_PUSHNIL, 1, 1);
    luaK_init_exp(&m, VEXP, 0);
  }
  posfix(ls, OPR_OR, &v, &m);
  luaK_tostack(ls, &v, true);
}

static void subnetparlist(LexState *ls) {
  FuncState *fs = ls->fs;
  new_localvarstr(ls, "args", 0);
  adjustlocalvars(ls, 1);
  // The function takes a single table. The named parameters are locals above it, so parameter i
  // sits in slot i.
  fs->f->numparams = 1;
  fs->f->is_vararg = false;
  luaK_deltastack(fs, 1);
  if (ls->t.token == ')') return;
  for (int i = 1;; i++) {
    TString *name = str_checkname(ls);
    new_localvar(ls, name, 0);
    subnetparam(ls, i, name);
    // Each name is activated right after its own initial value, so the next parameter gets the
    // next slot and can see the ones before it.
    adjustlocalvars(ls, 1);
    if (!optional(ls, ',')) break;
  }
}

static void subnetbody(LexState *ls, expdesc *e, int line) {
  FuncState new_fs;
  open_func(ls, &new_fs);
  new_fs.f->linedefined = line;
  check(ls, '(');
  subnetparlist(ls);
  check(ls, ')');
  chunk(ls);
  check_match(ls, TK_END, TK_SUBNET, line);
  close_func(ls);
  pushclosure(ls, &new_fs);
  luaK_init_exp(e, VEXP, 0);
}

void luaY_subnetstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  luaX_next(ls);
  TString *name = str_checkname(ls);
  expdesc var, b;
  singlevar(ls, name, &var);
  subnetbody(ls, &b, line);
  storevar(ls, &var);
  /* N = subnetize(N) */
  expdesc f, arg;
  singlevar(ls, luaS_new(ls->L, "subnetize"), &f);
  singlevar(ls, name, &var);
  luaK_tostack(ls, &f, true);
  int slot = fs->stacklevel - 1;
  // Pushing changes the description, so a copy is pushed and var stays usable for the final store.
  arg = var;
  luaK_tostack(ls, &arg, true);
  // With the function in slot 4 and its argument in 5, the level goes to 5, the CALL takes it to
  // 4, and the next line counts its single result, which storevar then pops.
  fs->stacklevel = slot + 1;
  luaK_code_AB(fs, OP_CALL, slot, 1, -1);
  luaK_deltastack(fs, 1);
  storevar(ls, &var);
}

Proto *luaY_parser(lua_State *L, luaX_Reader reader, void *ud, TString *source) {
  LexState lexstate;
  FuncState funcstate;
  luaX_setinput(L, &lexstate, reader, ud, source);
  // The first character is tested before any token is read; the escape character marks a
  // precompiled chunk, which is not source text.
  if (lexstate.current == '\033') luaX_binarychunk(&lexstate);
  open_func(&lexstate, &funcstate);
  luaX_next(&lexstate);
  chunk(&lexstate);
  // chunk also stops at a word such as `end' or `else'. With no block open at this level, anything
  // but the end of the input is an error.
  check_condition(&lexstate, lexstate.t.token == TK_EOS, "<eof> expected");
  close_func(&lexstate);
  return funcstate.f;
}
