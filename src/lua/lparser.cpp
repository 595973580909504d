/*
** lparser.cpp: the parser and code generator (one pass, stack machine).
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "llex.h"
#include "lopcodes.h"

#define MAXLOCALS 200
#define MAXPARAMS 100
#define MAXUPVALUES 32
#define MAXVARSLH 254
#define MAXSTACK 250
#define MAXLEVELS 200
#define MAXCONSTRUCTOR 67108863
#define NO_JUMP (-1)

enum expkind { VGLOBAL, VLOCAL, VINDEXED, VEXP };

struct expdesc {
  expkind k;
  int info; /* VGLOBAL: string constant; VLOCAL: slot; VINDEXED: table slot */
  int t, f; /* jump lists for true and false */
  bool hasval; /* VEXP: the fall-through path leaves the value on the stack */
  int call; /* VEXP: pc of a call whose results are still open, or -1 */
  int line; /* VINDEXED: line of the key */
};

struct BlockCnt {
  BlockCnt *previous;
  int breaklist;
  int stacklevel;
};

struct FuncState {
  Proto *f;
  FuncState *prev;
  LexState *ls;
  lua_State *L;
  std::vector<Instruction> code;
  std::vector<int> lineinfo;
  std::vector<uint16_t> lev;
  std::vector<double> knum;
  std::vector<TString *> kstr;
  std::vector<Proto *> kproto;
  std::vector<LocVar> locvars;
  std::unordered_map<TString *, int> kstrmap;
  std::unordered_map<uint64_t, int> knummap;
  int stacklevel;
  int maxstack;
  int lasttarget;
  int nactloc;
  int actloc[MAXLOCALS + 4];
  int nupvalues;
  expdesc upvalues[MAXUPVALUES];
  BlockCnt *bl;
  int pc() const { return (int)code.size(); }
};

static void expr(LexState *ls, expdesc *v);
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
    if (where == ls->linenumber) error_expected(ls, what);
    char buff[100], t1[8], t2[8];
    std::snprintf(buff, sizeof(buff), "`%.20s' expected (to close `%.20s' at line %d)", luaX_token2str(what, t1),
                  luaX_token2str(who, t2), where);
    luaX_syntaxerror(ls, buff);
  }
  luaX_next(ls);
}

static TString *str_checkname(LexState *ls) {
  check_condition(ls, ls->t.token == TK_NAME, "<name> expected");
  TString *ts = ls->t.ts;
  luaX_next(ls);
  return ts;
}

static void enterlevel(LexState *ls) {
  if (++ls->nestlevel > MAXLEVELS) luaX_syntaxerror(ls, "too many syntax levels (limit=200)");
}

static void leavelevel(LexState *ls) { ls->nestlevel--; }

/*
** code generation
*/

static void deltastack(FuncState *fs, int delta) {
  fs->stacklevel += delta;
  if (fs->stacklevel > fs->maxstack) {
    if (fs->stacklevel > MAXSTACK) luaX_syntaxerror(fs->ls, "function or expression too complex");
    fs->maxstack = fs->stacklevel;
  }
}

static int code(FuncState *fs, Instruction i, int delta) {
  fs->lev.push_back((uint16_t)fs->stacklevel);
  fs->code.push_back(i);
  fs->lineinfo.push_back(fs->ls->lastline);
  deltastack(fs, delta);
  return fs->pc() - 1;
}

static int code_U(FuncState *fs, OpCode o, int u, int delta) { return code(fs, CREATE_U(o, u), delta); }
static int code_S(FuncState *fs, OpCode o, int s, int delta) { return code(fs, CREATE_S(o, s), delta); }
static int code_AB(FuncState *fs, OpCode o, int a, int b, int delta) { return code(fs, CREATE_AB(o, a, b), delta); }

static int getlabel(FuncState *fs) {
  fs->lasttarget = fs->pc();
  return fs->pc();
}

/* the last instruction, if it may still be changed (no jump lands after it) */
static Instruction *previous(FuncState *fs) {
  if (fs->pc() == 0 || fs->lasttarget == fs->pc()) return nullptr;
  return &fs->code.back();
}

static void removelast(FuncState *fs) {
  fs->stacklevel = fs->lev.back();
  fs->code.pop_back();
  fs->lineinfo.pop_back();
  fs->lev.pop_back();
}

static int string_constant(FuncState *fs, TString *s) {
  auto it = fs->kstrmap.find(s);
  if (it != fs->kstrmap.end()) return it->second;
  int n = (int)fs->kstr.size();
  if (n >= MAXARG_U - 1) luaX_syntaxerror(fs->ls, "constant table overflow");
  fs->kstr.push_back(s);
  fs->kstrmap[s] = n;
  return n;
}

static int number_constant(FuncState *fs, double r) {
  uint64_t bits;
  std::memcpy(&bits, &r, sizeof(bits));
  auto it = fs->knummap.find(bits);
  if (it != fs->knummap.end()) return it->second;
  int n = (int)fs->knum.size();
  if (n >= MAXARG_U - 1) luaX_syntaxerror(fs->ls, "constant table overflow");
  fs->knum.push_back(r);
  fs->knummap[bits] = n;
  return n;
}

static void code_string(FuncState *fs, TString *s) { code_U(fs, OP_PUSHSTRING, string_constant(fs, s), 1); }

static void code_number(FuncState *fs, double r) {
  if (r == std::floor(r) && std::fabs(r) <= MAXARG_S && !(r == 0 && std::signbit(r)))
    code_S(fs, OP_PUSHINT, (int)r, 1);
  else code_U(fs, OP_PUSHNUM, number_constant(fs, r), 1);
}

static void adjuststack(FuncState *fs, int n) {
  if (n > 0) code_U(fs, OP_POP, n, -n);
  else if (n < 0) code_U(fs, OP_PUSHNIL, -n, -n);
}

/* jump lists: the S argument of a pending jump holds the next jump of its list */
static int getjump(FuncState *fs, int pc) {
  int dest = pc + 1 + GETARG_S(fs->code[pc]);
  return dest == NO_JUMP ? NO_JUMP : dest;
}

static void fixjump(FuncState *fs, int pc, int dest) {
  int offset = dest - (pc + 1);
  if (std::abs(offset) > MAXARG_S) luaX_syntaxerror(fs->ls, "control structure too long");
  SETARG_S(fs->code[pc], offset);
}

static int code_jump(FuncState *fs, OpCode op, int delta) {
  int pc = code_S(fs, op, 0, delta);
  SETARG_S(fs->code[pc], NO_JUMP - (pc + 1));
  return pc;
}

static void concatlist(FuncState *fs, int *l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  int list = *l1, next;
  while ((next = getjump(fs, list)) != NO_JUMP) list = next;
  fixjump(fs, list, l2);
}

/* patches a list: value-keeping jumps go to vtarget, the others to dtarget */
static void patchlistaux(FuncState *fs, int list, int vtarget, int dtarget) {
  while (list != NO_JUMP) {
    int next = getjump(fs, list);
    int op = GET_OPCODE(fs->code[list]);
    fixjump(fs, list, (op == OP_JMPONT || op == OP_JMPONF) ? vtarget : dtarget);
    list = next;
  }
}

/* patches a list to a target that wants no value: value-keeping jumps pop */
static void patchlist(FuncState *fs, int list, int target) {
  for (int l = list; l != NO_JUMP; l = getjump(fs, l)) {
    Instruction &i = fs->code[l];
    if (GET_OPCODE(i) == OP_JMPONT) SET_OPCODE(i, OP_JMPT);
    else if (GET_OPCODE(i) == OP_JMPONF) SET_OPCODE(i, OP_JMPF);
  }
  patchlistaux(fs, list, target, target);
}

static void patchtohere(FuncState *fs, int list) { patchlist(fs, list, getlabel(fs)); }

static bool need_value(FuncState *fs, int list, OpCode keep) {
  for (; list != NO_JUMP; list = getjump(fs, list))
    if (GET_OPCODE(fs->code[list]) != keep) return true;
  return false;
}

static void init_exp(expdesc *e, expkind k, int info) {
  e->k = k;
  e->info = info;
  e->t = e->f = NO_JUMP;
  e->hasval = true;
  e->call = -1;
  e->line = 0;
}

static void setcallreturns(FuncState *fs, expdesc *e, int nresults) {
  if (e->call < 0) return;
  SETARG_B(fs->code[e->call], nresults == LUA_MULTRET ? MULT_RET : nresults);
  if (nresults != LUA_MULTRET) deltastack(fs, nresults);
  e->call = -1;
}

/* puts the value of a variable on the stack */
static void discharge(FuncState *fs, expdesc *e) {
  switch (e->k) {
  case VLOCAL: code_U(fs, OP_GETLOCAL, e->info, 1); break;
  case VGLOBAL: code_U(fs, OP_GETGLOBAL, e->info, 1); break;
  case VINDEXED: {
    Instruction *prev = previous(fs);
    if (prev && GET_OPCODE(*prev) == OP_PUSHSTRING) {
      int k = GETARG_U(*prev);
      removelast(fs);
      int saved = fs->ls->lastline;
      fs->ls->lastline = e->line;
      code_U(fs, OP_GETDOTTED, k, 0);
      fs->ls->lastline = saved;
    } else if (prev && GET_OPCODE(*prev) == OP_GETLOCAL) {
      int l = GETARG_U(*prev);
      removelast(fs);
      code_U(fs, OP_GETINDEXED, l, 0);
    } else code(fs, CREATE_0(OP_GETTABLE), -1);
    break;
  }
  case VEXP: setcallreturns(fs, e, 1); return;
  }
  e->k = VEXP;
  e->hasval = true;
}

/* leaves exactly one value (or, when !onlyone, every result of an open call) on the stack */
static void tostack(LexState *ls, expdesc *e, bool onlyone) {
  FuncState *fs = ls->fs;
  if (e->k != VEXP) discharge(fs, e);
  else if (onlyone) setcallreturns(fs, e, 1);
  if (e->t == NO_JUMP && e->f == NO_JUMP && e->hasval) return;
  int final;
  if (!e->hasval || need_value(fs, e->t, OP_JMPONT) || need_value(fs, e->f, OP_JMPONF)) {
    int level = e->hasval ? fs->stacklevel : fs->stacklevel + 1;
    int j = e->hasval ? code_jump(fs, OP_JMP, 0) : NO_JUMP;
    fs->stacklevel = level - 1;
    int p_nil = code(fs, CREATE_0(OP_PUSHNILJMP), 1);
    fs->stacklevel = level - 1;
    int p_1 = code_S(fs, OP_PUSHINT, 1, 1);
    final = getlabel(fs);
    patchlistaux(fs, e->f, final, p_nil);
    patchlistaux(fs, e->t, final, p_1);
    if (j != NO_JUMP) fixjump(fs, j, final);
  } else {
    final = getlabel(fs);
    patchlistaux(fs, e->f, final, final);
    patchlistaux(fs, e->t, final, final);
  }
  e->t = e->f = NO_JUMP;
  e->hasval = true;
}

static OpCode invertjump(OpCode op) {
  switch (op) {
  case OP_JMPNE: return OP_JMPEQ;
  case OP_JMPEQ: return OP_JMPNE;
  case OP_JMPLT: return OP_JMPGE;
  case OP_JMPLE: return OP_JMPGT;
  case OP_JMPGT: return OP_JMPLE;
  case OP_JMPGE: return OP_JMPLT;
  case OP_JMPT: return OP_JMPF;
  default: return OP_JMPT;
  }
}

/* the conditional jump that ends a jump-form expression, removed from its true list */
static int takelastjump(FuncState *fs, expdesc *e) {
  int j = fs->pc() - 1;
  e->t = getjump(fs, j); /* the last jump is the head of the true list */
  SETARG_S(fs->code[j], NO_JUMP - (j + 1));
  return j;
}

/* falls through when v is true; jumps (false list) otherwise */
static void goiftrue(FuncState *fs, expdesc *v, bool keepvalue) {
  if (v->k != VEXP) discharge(fs, v);
  else setcallreturns(fs, v, 1);
  if (!v->hasval) {
    int j = takelastjump(fs, v);
    Instruction &i = fs->code[j];
    SET_OPCODE(i, invertjump((OpCode)GET_OPCODE(i)));
    concatlist(fs, &v->f, j);
  } else {
    Instruction *prev = previous(fs);
    int j;
    if (!keepvalue && prev && GET_OPCODE(*prev) == OP_NOT) {
      removelast(fs);
      j = code_jump(fs, OP_JMPT, -1);
    } else j = code_jump(fs, keepvalue ? OP_JMPONF : OP_JMPF, -1);
    concatlist(fs, &v->f, j);
  }
  patchtohere(fs, v->t);
  v->t = NO_JUMP;
  v->hasval = true;
}

/* falls through when v is false; jumps (true list) otherwise */
static void goiffalse(FuncState *fs, expdesc *v, bool keepvalue) {
  if (v->k != VEXP) discharge(fs, v);
  else setcallreturns(fs, v, 1);
  if (v->hasval) {
    Instruction *prev = previous(fs);
    int j;
    if (!keepvalue && prev && GET_OPCODE(*prev) == OP_NOT) {
      removelast(fs);
      j = code_jump(fs, OP_JMPF, -1);
    } else j = code_jump(fs, keepvalue ? OP_JMPONT : OP_JMPT, -1);
    concatlist(fs, &v->t, j);
  }
  patchtohere(fs, v->f);
  v->f = NO_JUMP;
  v->hasval = true;
}

static void makepopping(FuncState *fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list)) {
    Instruction &i = fs->code[list];
    if (GET_OPCODE(i) == OP_JMPONT) SET_OPCODE(i, OP_JMPT);
    else if (GET_OPCODE(i) == OP_JMPONF) SET_OPCODE(i, OP_JMPF);
  }
}

static void code_not(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  if (v->k == VEXP && !v->hasval) {
    int j = takelastjump(fs, v);
    Instruction &i = fs->code[j];
    SET_OPCODE(i, invertjump((OpCode)GET_OPCODE(i)));
    makepopping(fs, v->t);
    makepopping(fs, v->f);
    int t = v->f;
    v->f = v->t;
    v->t = t;
    /* the inverted jump stays the head of the true list */
    if (v->t != NO_JUMP) fixjump(fs, j, v->t);
    v->t = j;
    return;
  }
  tostack(ls, v, true);
  code(fs, CREATE_0(OP_NOT), 0);
}

static void code_minus(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  tostack(ls, v, true);
  Instruction *prev = previous(fs);
  if (prev) {
    switch (GET_OPCODE(*prev)) {
    case OP_PUSHINT: SETARG_S(*prev, -GETARG_S(*prev)); return;
    case OP_PUSHNUM: SET_OPCODE(*prev, OP_PUSHNEGNUM); return;
    case OP_PUSHNEGNUM: SET_OPCODE(*prev, OP_PUSHNUM); return;
    default: break;
    }
  }
  code(fs, CREATE_0(OP_MINUS), 0);
}

/*
** variables
*/

static int searchlocal(FuncState *fs, TString *n) {
  for (int i = fs->nactloc - 1; i >= 0; i--)
    if (n == fs->locvars[fs->actloc[i]].name) return i;
  return -1;
}

/* a name: local of the current function or global; locals further out are an error */
static void singlevar(LexState *ls, TString *n, expdesc *var) {
  FuncState *fs = ls->fs;
  int l = searchlocal(fs, n);
  if (l >= 0) {
    init_exp(var, VLOCAL, l);
    return;
  }
  for (FuncState *level = fs->prev; level; level = level->prev)
    if (searchlocal(level, n) >= 0) luaX_error(ls, "cannot access a variable in outer scope", n->data());
  init_exp(var, VGLOBAL, string_constant(fs, n));
}

static int indexupvalue(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  for (int i = 0; i < fs->nupvalues; i++)
    if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->info) return i;
  luaX_checklimit(ls, fs->nupvalues + 1, MAXUPVALUES, "upvalues");
  fs->upvalues[fs->nupvalues] = *v;
  return fs->nupvalues++;
}

static void pushupvalue(LexState *ls, TString *n) {
  FuncState *fs = ls->fs;
  if (fs->prev == nullptr) {
    if (searchlocal(fs, n) >= 0)
      luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
    luaX_error(ls, "cannot access upvalue in main", n->data());
  }
  if (searchlocal(fs, n) >= 0) luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
  expdesc v;
  int l = searchlocal(fs->prev, n);
  if (l >= 0) init_exp(&v, VLOCAL, l);
  else {
    for (FuncState *level = fs->prev->prev; level; level = level->prev)
      if (searchlocal(level, n) >= 0)
        luaX_error(ls, "upvalue must be global or local to immediately outer scope", n->data());
    init_exp(&v, VGLOBAL, string_constant(fs->prev, n));
  }
  code_U(fs, OP_PUSHUPVALUE, indexupvalue(ls, &v), 1);
}

static void new_localvar(LexState *ls, TString *name, int n) {
  FuncState *fs = ls->fs;
  luaX_checklimit(ls, fs->nactloc + n + 1, MAXLOCALS, "local variables");
  LocVar lv;
  lv.name = name;
  lv.startpc = 0;
  lv.endpc = 0;
  fs->locvars.push_back(lv);
  fs->actloc[fs->nactloc + n] = (int)fs->locvars.size() - 1;
}

static void new_localvarstr(LexState *ls, const char *name, int n) { new_localvar(ls, luaS_newfixed(ls->L, name), n); }

static void adjustlocalvars(LexState *ls, int nvars) {
  FuncState *fs = ls->fs;
  while (nvars--) {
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
  int pc = fs->pc();
  if (pc < 2 || fs->lasttarget >= pc - 1) return false;
  Instruction get = fs->code[pc - 2], add = fs->code[pc - 1];
  if (GET_OPCODE(get) != OP_GETLOCAL || GETARG_U(get) != local || GET_OPCODE(add) != OP_ADDI) return false;
  int k = GETARG_S(add);
  if (k < -INCBIAS || k > MAXARG_B - INCBIAS) return false;
  removelast(fs);
  removelast(fs);
  code_AB(fs, OP_INCLOCAL, local, k + INCBIAS, 0);
  return true;
}

static void storevar(LexState *ls, const expdesc *var) {
  FuncState *fs = ls->fs;
  switch (var->k) {
  case VLOCAL:
    if (!incrementlocal(fs, var->info)) code_U(fs, OP_SETLOCAL, var->info, -1);
    break;
  case VGLOBAL: code_U(fs, OP_SETGLOBAL, var->info, -1); break;
  case VINDEXED: code_AB(fs, OP_SETTABLE, 3, 3, -3); break;
  default: break;
  }
}

/*
** functions
*/

static void open_func(LexState *ls, FuncState *fs) {
  Proto *f = luaF_newproto(ls->L);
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
  fs->f = f;
  f->source = ls->source;
}

template <typename T> static T *copyvec(const std::vector<T> &v, size_t *bytes) {
  if (v.empty()) return nullptr;
  T *p = static_cast<T *>(std::malloc(v.size() * sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(static_cast<void *>(p), v.data(), v.size() * sizeof(T));
  *bytes += v.size() * sizeof(T);
  return p;
}

static void close_func(LexState *ls) {
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  code(fs, CREATE_0(OP_END), 0);
  removelocalvars(ls, fs->nactloc);
  size_t bytes = 0;
  f->code = copyvec(fs->code, &bytes);
  f->lineinfo = copyvec(fs->lineinfo, &bytes);
  f->stacklev = copyvec(fs->lev, &bytes);
  f->sizecode = fs->pc();
  f->knum = copyvec(fs->knum, &bytes);
  f->sizeknum = (int)fs->knum.size();
  f->kstr = copyvec(fs->kstr, &bytes);
  f->sizekstr = (int)fs->kstr.size();
  f->kproto = copyvec(fs->kproto, &bytes);
  f->sizekproto = (int)fs->kproto.size();
  f->locvars = copyvec(fs->locvars, &bytes);
  f->sizelocvars = (int)fs->locvars.size();
  f->maxstacksize = fs->maxstack;
  f->bytes = bytes;
  ls->L->nblocks += bytes;
  ls->fs = fs->prev;
}

static void pushclosure(LexState *ls, FuncState *func) {
  FuncState *fs = ls->fs;
  for (int i = 0; i < func->nupvalues; i++) {
    expdesc up = func->upvalues[i];
    tostack(ls, &up, true);
  }
  if ((int)fs->kproto.size() >= MAXARG_A - 1) luaX_syntaxerror(ls, "constant table overflow");
  fs->kproto.push_back(func->f);
  code_AB(fs, OP_CLOSURE, (int)fs->kproto.size() - 1, func->nupvalues, 1 - func->nupvalues);
}

/*
** expressions
*/

static int explist1(LexState *ls, expdesc *v) {
  int n = 1;
  expr(ls, v);
  while (ls->t.token == ',') {
    tostack(ls, v, true);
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
      tostack(ls, &args, false);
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
    code_string(fs, ls->t.ts);
    luaX_next(ls);
    break;
  default: luaX_syntaxerror(ls, "function arguments expected");
  }
  fs->stacklevel = slot + 1; /* the call pops the arguments; results are still open */
  int pc = code_AB(fs, OP_CALL, slot, MULT_RET, -1);
  init_exp(v, VEXP, 0);
  v->call = pc;
}

static void var_or_func(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  if (optional(ls, '%')) {
    pushupvalue(ls, str_checkname(ls));
    init_exp(v, VEXP, 0);
  } else singlevar(ls, str_checkname(ls), v);
  for (;;) {
    switch (ls->t.token) {
    case '.': {
      luaX_next(ls);
      tostack(ls, v, true);
      int slot = fs->stacklevel - 1;
      code_string(fs, str_checkname(ls));
      init_exp(v, VINDEXED, slot);
      v->line = ls->lastline;
      break;
    }
    case '[': {
      luaX_next(ls);
      tostack(ls, v, true);
      int slot = fs->stacklevel - 1;
      expdesc key;
      expr(ls, &key);
      tostack(ls, &key, true);
      int line = ls->lastline;
      check(ls, ']');
      init_exp(v, VINDEXED, slot);
      v->line = line;
      break;
    }
    case ':': {
      luaX_next(ls);
      TString *name = str_checkname(ls);
      tostack(ls, v, true);
      int slot = fs->stacklevel - 1;
      code_U(fs, OP_PUSHSELF, string_constant(fs, name), 1);
      funcargs(ls, v, slot);
      break;
    }
    case '(': case TK_STRING: case '{':
      tostack(ls, v, true);
      funcargs(ls, v, fs->stacklevel - 1);
      break;
    default: return;
    }
  }
}

/* constructors */

enum { PART_EMPTY, PART_LIST, PART_REC };

static void flushlist(FuncState *fs, int tslot, int stored) {
  code_AB(fs, OP_SETLIST, stored, tslot, tslot + 1 - fs->stacklevel);
}

static int listfields(LexState *ls, int tslot) {
  FuncState *fs = ls->fs;
  int n = 1, stored = 0;
  expdesc v;
  expr(ls, &v);
  tostack(ls, &v, true);
  while (ls->t.token == ',') {
    luaX_next(ls);
    if (ls->t.token == ';' || ls->t.token == '}') break;
    if (n % LFIELDS_PER_FLUSH == 0) {
      flushlist(fs, tslot, stored);
      stored = n;
    }
    expr(ls, &v);
    tostack(ls, &v, true);
    n++;
    luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  }
  flushlist(fs, tslot, stored);
  return n;
}

static void recfield(LexState *ls) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
  case TK_NAME:
    code_string(fs, str_checkname(ls));
    break;
  case '[': {
    luaX_next(ls);
    expdesc k;
    expr(ls, &k);
    tostack(ls, &k, true);
    check(ls, ']');
    break;
  }
  default: luaX_syntaxerror(ls, "<name> or `[' expected");
  }
  check(ls, '=');
  expdesc v;
  expr(ls, &v);
  tostack(ls, &v, true);
}

static int recfields(LexState *ls, int tslot) {
  FuncState *fs = ls->fs;
  int n = 1;
  recfield(ls);
  while (ls->t.token == ',') {
    luaX_next(ls);
    if (ls->t.token == ';' || ls->t.token == '}') break;
    if (n % RFIELDS_PER_FLUSH == 0) code_U(fs, OP_SETMAP, tslot, tslot + 1 - fs->stacklevel);
    recfield(ls);
    n++;
    luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  }
  code_U(fs, OP_SETMAP, tslot, tslot + 1 - fs->stacklevel);
  return n;
}

static int constructor_part(LexState *ls, int tslot, int *kind) {
  switch (ls->t.token) {
  case ';': case '}':
    *kind = PART_EMPTY;
    return 0;
  case TK_NAME:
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
  int pc = code_U(fs, OP_CREATETABLE, 0, 1);
  int tslot = fs->stacklevel - 1;
  int kind1, kind2;
  int n = constructor_part(ls, tslot, &kind1);
  if (optional(ls, ';')) {
    n += constructor_part(ls, tslot, &kind2);
    check_condition(ls, kind1 == PART_EMPTY || kind2 == PART_EMPTY || kind1 != kind2, "invalid constructor syntax");
  }
  check_match(ls, '}', '{', line);
  luaX_checklimit(ls, n, MAXCONSTRUCTOR, "elements in a table constructor");
  SETARG_U(fs->code[pc], n);
  init_exp(t, VEXP, 0);
}

static void simpleexp(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  switch (ls->t.token) {
  case TK_NUMBER:
    code_number(fs, ls->t.r);
    luaX_next(ls);
    break;
  case TK_STRING:
    code_string(fs, ls->t.ts);
    luaX_next(ls);
    break;
  case TK_NIL:
    code_U(fs, OP_PUSHNIL, 1, 1);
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
    expr(ls, v);
    check(ls, ')');
    return;
  case TK_NAME: case '%': var_or_func(ls, v); return;
  default: luaX_syntaxerror(ls, "<expression> expected");
  }
  init_exp(v, VEXP, 0);
}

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

#define UNARY_PRIORITY 7

static void infix(LexState *ls, BinOpr op, expdesc *v) {
  FuncState *fs = ls->fs;
  switch (op) {
  case OPR_AND: goiftrue(fs, v, true); break;
  case OPR_OR: {
    /* `nil or e' is e */
    Instruction *prev = previous(fs);
    if (v->k == VEXP && v->hasval && v->t == NO_JUMP && v->f == NO_JUMP && v->call < 0 && prev &&
        *prev == CREATE_U(OP_PUSHNIL, 1)) {
      removelast(fs);
      v->info = -2;
      break;
    }
    goiffalse(fs, v, true);
    break;
  }
  default: tostack(ls, v, true); break;
  }
}

static void posfix(LexState *ls, BinOpr op, expdesc *v1, expdesc *v2) {
  FuncState *fs = ls->fs;
  switch (op) {
  case OPR_AND:
  case OPR_OR:
    if (op == OPR_OR && v1->k == VEXP && v1->info == -2) {
      *v1 = *v2;
      return;
    }
    if (v2->k != VEXP) discharge(fs, v2);
    if (op == OPR_AND) concatlist(fs, &v2->f, v1->f);
    else concatlist(fs, &v2->t, v1->t);
    *v1 = *v2;
    return;
  default: break;
  }
  tostack(ls, v2, true);
  static const OpCode arith[] = {OP_ADD, OP_SUB, OP_MULT, OP_DIV, OP_POW};
  static const OpCode cmp[] = {OP_JMPNE, OP_JMPEQ, OP_JMPLT, OP_JMPLE, OP_JMPGT, OP_JMPGE};
  if (op <= OPR_POW) {
    Instruction *prev = previous(fs);
    static const OpCode withlocal[] = {OP_ADDL, OP_SUBL, OP_MULTL, OP_DIVL};
    if ((op == OPR_ADD || op == OPR_SUB) && prev && GET_OPCODE(*prev) == OP_PUSHINT) {
      int k = GETARG_S(*prev);
      removelast(fs);
      code_S(fs, OP_ADDI, op == OPR_ADD ? k : -k, 0);
    } else if ((op == OPR_MULT || op == OPR_DIV) && prev && GET_OPCODE(*prev) == OP_PUSHINT) {
      int k = GETARG_S(*prev);
      removelast(fs);
      code_S(fs, op == OPR_MULT ? OP_MULTI : OP_DIVI, k, 0);
    } else if (op != OPR_POW && prev && GET_OPCODE(*prev) == OP_GETLOCAL) {
      static const OpCode twolocals[] = {OP_ADDLL, OP_SUBLL, OP_MULTLL, OP_DIVLL};
      int l = GETARG_U(*prev);
      removelast(fs);
      Instruction *first = previous(fs);
      if (first && GET_OPCODE(*first) == OP_GETLOCAL) {
        int a = GETARG_U(*first);
        removelast(fs);
        code_AB(fs, twolocals[op], a, l, 1);
      } else code_U(fs, withlocal[op], l, 0);
    } else code(fs, CREATE_0(arith[op]), -1);
    init_exp(v1, VEXP, 0);
  } else {
    int j = code_jump(fs, cmp[op - OPR_NE], -2);
    init_exp(v1, VEXP, 0);
    v1->hasval = false;
    v1->t = j;
  }
}

static void subexpr(LexState *ls, expdesc *v, int limit) {
  enterlevel(ls);
  if (ls->t.token == '-' || ls->t.token == TK_NOT) {
    int op = ls->t.token;
    luaX_next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    if (op == '-') code_minus(ls, v);
    else code_not(ls, v);
  } else simpleexp(ls, v);
  BinOpr op = getbinopr(ls->t.token);
  while (op != OPR_NOBINOPR && priority[op].left > limit) {
    luaX_next(ls);
    if (op == OPR_CONCAT) {
      /* a chain of `..' is one instruction */
      tostack(ls, v, true);
      int n = 1;
      for (;;) {
        expdesc v2;
        subexpr(ls, &v2, priority[OPR_CONCAT].left);
        tostack(ls, &v2, true);
        n++;
        if (ls->t.token != TK_CONCAT) break;
        luaX_next(ls);
      }
      code_U(ls->fs, OP_CONCAT, n, 1 - n);
      init_exp(v, VEXP, 0);
    } else {
      infix(ls, op, v);
      expdesc v2;
      subexpr(ls, &v2, priority[op].right);
      posfix(ls, op, v, &v2);
    }
    op = getbinopr(ls->t.token);
  }
  leavelevel(ls);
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
  adjuststack(fs, fs->nactloc - nactloc);
  removelocalvars(ls, fs->nactloc - nactloc);
  leavelevel(ls);
}

static void enterbreak(FuncState *fs, BlockCnt *bl) {
  bl->stacklevel = fs->stacklevel;
  bl->breaklist = NO_JUMP;
  bl->previous = fs->bl;
  fs->bl = bl;
}

static void leavebreak(FuncState *fs, BlockCnt *bl) {
  fs->bl = bl->previous;
  patchtohere(fs, bl->breaklist);
}

/* the number of values of an expression list adjusted to nvars */
static void adjust_mult_assign(LexState *ls, int nvars, expdesc *last, int nexps) {
  FuncState *fs = ls->fs;
  if (last->k == VEXP && last->call >= 0 && last->t == NO_JUMP && last->f == NO_JUMP) {
    int needed = nvars - (nexps - 1);
    if (needed < 0) {
      setcallreturns(fs, last, 0);
      adjuststack(fs, -needed);
    } else setcallreturns(fs, last, needed);
  } else {
    tostack(ls, last, true);
    adjuststack(fs, nexps - nvars);
  }
}

static void exprstat(LexState *ls) {
  FuncState *fs = ls->fs;
  expdesc v;
  var_or_func(ls, &v);
  if (v.k == VEXP) {
    check_condition(ls, v.call >= 0, "syntax error");
    setcallreturns(fs, &v, 0);
    return;
  }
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
  check(ls, '=');
  expdesc e;
  int nexps = explist1(ls, &e);
  adjust_mult_assign(ls, (int)vars.size(), &e, nexps);
  for (int i = (int)vars.size() - 1; i >= 0; i--) {
    const expdesc &var = vars[i];
    if (var.k == VINDEXED) {
      int a = fs->stacklevel - var.info;
      int b = a == 3 ? 3 : 1;
      code_AB(fs, OP_SETTABLE, a, b, -b);
    } else storevar(ls, &var);
  }
  adjuststack(fs, fs->stacklevel - level0);
}

static void cond(LexState *ls, expdesc *v) {
  expr(ls, v);
  goiftrue(ls->fs, v, false);
}

/* the lexer's position, to read a piece of source again */
struct LexPosition {
  int current;
  Token t, lookahead;
  bool haslookahead;
  const unsigned char *p;
  int linenumber, lastline;
  std::string buff;
  explicit LexPosition(const LexState *ls)
      : current(ls->current), t(ls->t), lookahead(ls->lookahead), haslookahead(ls->haslookahead), p(ls->p),
        linenumber(ls->linenumber), lastline(ls->lastline), buff(ls->buff) {}
  void restore(LexState *ls) const {
    ls->current = current;
    ls->t = t;
    ls->lookahead = lookahead;
    ls->haslookahead = haslookahead;
    ls->p = p;
    ls->linenumber = linenumber;
    ls->lastline = lastline;
    ls->buff = buff;
  }
};

/*
** The condition of a while loop is placed after the body, so that each
** iteration runs one jump less: the source of the condition is read once to
** check it and find the body, and again after the body to generate it.
*/
static void whilestat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int tocond = code_jump(fs, OP_JMP, 0);
  LexPosition condstart(ls);
  int pc0 = fs->pc();
  int level0 = fs->stacklevel;
  expdesc v;
  cond(ls, &v);
  while (fs->pc() > pc0) removelast(fs);
  fs->stacklevel = level0;
  check(ls, TK_DO);
  int blockinit = getlabel(fs);
  enterbreak(fs, &bl);
  block(ls);
  check_match(ls, TK_END, TK_WHILE, line);
  LexPosition after(ls);
  fixjump(fs, tocond, getlabel(fs));
  condstart.restore(ls);
  expr(ls, &v);
  goiffalse(fs, &v, false);
  patchlist(fs, v.t, blockinit);
  after.restore(ls);
  leavebreak(fs, &bl);
}

static void repeatstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int repeat_init = getlabel(fs);
  enterbreak(fs, &bl);
  block(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  expdesc v;
  cond(ls, &v);
  patchlist(fs, v.f, repeat_init);
  leavebreak(fs, &bl);
}

static void exp1(LexState *ls) {
  expdesc e;
  expr(ls, &e);
  tostack(ls, &e, true);
}

static void forbody(LexState *ls, int nvar, OpCode prepfor, OpCode loopfor) {
  FuncState *fs = ls->fs;
  int prep = code_jump(fs, prepfor, prepfor == OP_LFORPREP ? 3 : 0);
  int blockinit = getlabel(fs);
  check(ls, TK_DO);
  adjustlocalvars(ls, nvar);
  block(ls);
  Instruction *prev = previous(fs);
  int slot = fs->stacklevel - nvar;
  if (loopfor == OP_FORLOOP && prev && GET_OPCODE(*prev) == OP_POP && fs->pc() + 1 - blockinit <= MAXARG_B) {
    /* the loop instruction pops the locals of the body itself */
    removelast(fs);
    code_AB(fs, OP_FORLOOPS, slot, fs->pc() + 1 - blockinit, slot - fs->stacklevel);
  } else fixjump(fs, code_jump(fs, loopfor, -nvar), blockinit);
  fixjump(fs, prep, getlabel(fs));
  removelocalvars(ls, nvar);
}

static void fornum(LexState *ls, TString *varname) {
  FuncState *fs = ls->fs;
  check(ls, '=');
  exp1(ls);
  check(ls, ',');
  exp1(ls);
  if (optional(ls, ',')) exp1(ls);
  else code_S(fs, OP_PUSHINT, 1, 1);
  new_localvar(ls, varname, 0);
  new_localvarstr(ls, "(limit)", 1);
  new_localvarstr(ls, "(step)", 2);
  forbody(ls, 3, OP_FORPREP, OP_FORLOOP);
}

static void forlist(LexState *ls, TString *indexname) {
  check(ls, ',');
  TString *valname = str_checkname(ls);
  check_condition(ls, ls->t.token == TK_NAME && std::strcmp(ls->t.ts->data(), "in") == 0, "`in' expected");
  luaX_next(ls);
  exp1(ls);
  new_localvarstr(ls, "(table)", 0);
  new_localvarstr(ls, "(index)", 1);
  new_localvar(ls, indexname, 2);
  new_localvar(ls, valname, 3);
  forbody(ls, 4, OP_LFORPREP, OP_LFORLOOP);
}

static void forstat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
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
    concatlist(fs, &escapelist, code_jump(fs, OP_JMP, 0));
    patchtohere(fs, v.f);
    test_then_block(ls, &v);
  }
  if (ls->t.token == TK_ELSE) {
    concatlist(fs, &escapelist, code_jump(fs, OP_JMP, 0));
    patchtohere(fs, v.f);
    luaX_next(ls);
    block(ls);
  } else concatlist(fs, &escapelist, v.f);
  patchtohere(fs, escapelist);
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
    adjust_mult_assign(ls, nvars, &e, nexps);
  } else adjuststack(fs, -nvars);
  adjustlocalvars(ls, nvars);
}

static bool funcname(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  bool needself = false;
  singlevar(ls, str_checkname(ls), v);
  if (ls->t.token == ':' || ls->t.token == '.') {
    needself = ls->t.token == ':';
    luaX_next(ls);
    tostack(ls, v, true);
    int slot = fs->stacklevel - 1;
    code_string(fs, str_checkname(ls));
    init_exp(v, VINDEXED, slot);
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
    tostack(ls, &e, false);
  }
  code_U(fs, OP_RETURN, fs->nactloc, 0);
  fs->stacklevel = fs->nactloc;
}

static void breakstat(LexState *ls) {
  FuncState *fs = ls->fs;
  BlockCnt *bl = fs->bl;
  int currentlevel = fs->stacklevel;
  check_condition(ls, bl != nullptr, "no loop to break");
  luaX_next(ls);
  adjuststack(fs, currentlevel - bl->stacklevel);
  concatlist(fs, &bl->breaklist, code_jump(fs, OP_JMP, 0));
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
  fs->f->numparams = fs->nactloc;
  fs->f->is_vararg = dots;
  if (dots) {
    new_localvarstr(ls, "arg", 0);
    adjustlocalvars(ls, 1);
  }
  deltastack(fs, fs->nactloc);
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
  close_func(ls);
  pushclosure(ls, &new_fs);
  init_exp(e, VEXP, 0);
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
  tostack(ls, &v, true);
  int slot = fs->stacklevel - 1;
  code_number(fs, i);
  init_exp(&v, VINDEXED, slot);
  v.line = ls->lastline;
  goiffalse(fs, &v, true);
  /* or args["p"] */
  singlevar(ls, argsname, &k);
  tostack(ls, &k, true);
  slot = fs->stacklevel - 1;
  code_string(fs, name);
  init_exp(&k, VINDEXED, slot);
  k.line = ls->lastline;
  posfix(ls, OPR_OR, &v, &k);
  goiffalse(fs, &v, true);
  /* or (M and M["p"]) */
  TString *matname = luaS_new(ls->L, "material");
  expdesc m;
  if (searchlocal(fs, matname) >= 0) {
    singlevar(ls, matname, &m);
    goiftrue(fs, &m, true);
    expdesc mk;
    singlevar(ls, matname, &mk);
    tostack(ls, &mk, true);
    slot = fs->stacklevel - 1;
    code_string(fs, name);
    init_exp(&mk, VINDEXED, slot);
    mk.line = ls->lastline;
    posfix(ls, OPR_AND, &m, &mk);
  } else {
    for (FuncState *level = fs->prev; level; level = level->prev)
      if (searchlocal(level, matname) >= 0)
        luaX_error(ls, "cannot access a variable in outer scope", matname->data());
    code_U(fs, OP_PUSHNIL, 1, 1);
    init_exp(&m, VEXP, 0);
  }
  posfix(ls, OPR_OR, &v, &m);
  tostack(ls, &v, true);
}

static void subnetparlist(LexState *ls) {
  FuncState *fs = ls->fs;
  new_localvarstr(ls, "args", 0);
  adjustlocalvars(ls, 1);
  fs->f->numparams = 1;
  fs->f->is_vararg = false;
  deltastack(fs, 1);
  if (ls->t.token == ')') return;
  for (int i = 1;; i++) {
    TString *name = str_checkname(ls);
    new_localvar(ls, name, 0);
    subnetparam(ls, i, name);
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
  init_exp(e, VEXP, 0);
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
  tostack(ls, &f, true);
  int slot = fs->stacklevel - 1;
  arg = var;
  tostack(ls, &arg, true);
  fs->stacklevel = slot + 1;
  code_AB(fs, OP_CALL, slot, 1, -1);
  deltastack(fs, 1);
  storevar(ls, &var);
}

Proto *luaY_parser(lua_State *L, const char *buff, size_t size, TString *source) {
  LexState lexstate;
  FuncState funcstate;
  luaX_setinput(L, &lexstate, buff, size, source);
  open_func(&lexstate, &funcstate);
  luaX_next(&lexstate);
  chunk(&lexstate);
  check_condition(&lexstate, lexstate.t.token == TK_EOS, "<eof> expected");
  close_func(&lexstate);
  return funcstate.f;
}
