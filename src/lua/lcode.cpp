/*
** lcode.cpp: the code generator (one pass, stack machine): instructions,
** constants, jump lists and the conversion of expressions to values.
*/
#include <cmath>
#include <cstring>
#include <cstdint>

#include "lcode.h"

void luaK_deltastack(FuncState *fs, int delta) {
  fs->stacklevel += delta;
  if (fs->stacklevel > fs->maxstack) {
    if (fs->stacklevel > MAXSTACK) luaX_syntaxerror(fs->ls, "function or expression too complex");
    fs->maxstack = fs->stacklevel;
  }
}

[[gnu::always_inline]] static inline int append(FuncState *fs, Instruction i, int line, int level) {
  int pc = fs->code.size();
  fs->lev.push_back((uint8_t)level);
  fs->code.push_back(i);
  if (fs->lines.empty() || fs->lines.back().line != line) fs->lines.push_back(LineRun{pc, line});
  return pc;
}

[[gnu::always_inline]] static inline int code(FuncState *fs, Instruction i, int delta) {
  int pc = append(fs, i, fs->ls->lastline, fs->stacklevel);
  fs->stacklevel += delta;
  if (fs->stacklevel > fs->maxstack) [[unlikely]] {
    fs->stacklevel -= delta;
    luaK_deltastack(fs, delta);
  }
  return pc;
}

int luaK_code(FuncState *fs, Instruction i, int delta) { return code(fs, i, delta); }
int luaK_code_U(FuncState *fs, OpCode o, int u, int delta) { return code(fs, CREATE_U(o, u), delta); }
int luaK_code_S(FuncState *fs, OpCode o, int s, int delta) { return code(fs, CREATE_S(o, s), delta); }
int luaK_code_AB(FuncState *fs, OpCode o, int a, int b, int delta) { return code(fs, CREATE_AB(o, a, b), delta); }

int luaK_getlabel(FuncState *fs) {
  fs->lasttarget = fs->pc();
  return fs->pc();
}

/* the last instruction, if it may still be changed (no jump lands after it) */
Instruction *luaK_previous(FuncState *fs) {
  if (fs->pc() == 0 || fs->lasttarget == fs->pc()) return nullptr;
  return &fs->code.back();
}

/* the last two instructions can become one: no jump lands on the second,
   and both come from the current line (line hooks see no difference) */
static bool lastpairjoins(FuncState *fs) {
  int pc = fs->pc();
  return pc >= 2 && fs->lasttarget <= pc - 2 && fs->lines.back().pc <= pc - 2 &&
         fs->lines.back().line == fs->ls->lastline;
}

/* the last two instructions, pushes of a local and then of a local or a
   string constant on one line, made one */
void luaK_pushlocals(FuncState *fs) {
  if (!lastpairjoins(fs)) return;
  int pc = fs->pc();
  Instruction a = fs->code[pc - 2], b = fs->code[pc - 1];
  if (GET_OPCODE(a) != OP_GETLOCAL || GETARG_U(a) > MAXARG_B) return;
  Instruction both;
  if (GET_OPCODE(b) == OP_GETLOCAL && GETARG_U(b) <= MAXARG_B)
    both = CREATE_AB(OP_PUSHLOCALS, GETARG_U(a), GETARG_U(b));
  else if (GET_OPCODE(b) == OP_PUSHSTRING && GETARG_U(b) <= MAXARG_A)
    both = CREATE_AB(OP_PUSHLOCALSTR, GETARG_U(b), GETARG_U(a));
  else return;
  luaK_removelast(fs);
  luaK_removelast(fs);
  luaK_code(fs, both, 2);
}

void luaK_removelast(FuncState *fs) {
  fs->stacklevel = fs->lev.back();
  fs->code.pop_back();
  fs->lev.pop_back();
  if (fs->lines.back().pc == fs->code.size()) fs->lines.pop_back();
}

int luaK_string_constant(FuncState *fs, TString *s) {
  if (s->kindex < fs->kstr.size() && fs->kstr[s->kindex] == s) return s->kindex;
  int n = fs->kstr.size();
  if (n >= MAXARG_U - 1) luaX_syntaxerror(fs->ls, "constant table overflow");
  fs->kstr.push_back(s);
  s->kindex = n;
  return n;
}

static uint64_t numberbits(double r) {
  uint64_t bits;
  std::memcpy(&bits, &r, sizeof(bits));
  return bits;
}

/* a number repeated close enough to its last use finds it through knumcache */
static int number_constant(FuncState *fs, double r) {
  uint64_t bits = numberbits(r);
  int &cached = fs->knumcache[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - KNUMCACHE_BITS)];
  if (cached > 0 && numberbits(fs->knum[cached - 1]) == bits) return cached - 1;
  int n = fs->knum.size();
  if (n >= MAXARG_U - 1) luaX_syntaxerror(fs->ls, "constant table overflow");
  fs->knum.push_back(r);
  cached = n + 1;
  return n;
}

/* the last two instructions, a local and a number constant pushed on one
   line for the comparison jump about to follow, made one */
static bool localandnumber(FuncState *fs) {
  if (!lastpairjoins(fs)) return false;
  int pc = fs->pc();
  Instruction a = fs->code[pc - 2], b = fs->code[pc - 1];
  if (GET_OPCODE(a) != OP_GETLOCAL || GETARG_U(a) > MAXARG_B) return false;
  double k;
  if (GET_OPCODE(b) == OP_PUSHINT) k = GETARG_S(b);
  else if (GET_OPCODE(b) == OP_PUSHNUM) k = fs->knum[GETARG_U(b)];
  else return false;
  int c = number_constant(fs, k);
  if (c > MAXARG_A) return false;
  luaK_removelast(fs);
  luaK_removelast(fs);
  luaK_code_AB(fs, OP_CMPLK, c, GETARG_U(a), 2);
  return true;
}

void luaK_compareoperands(FuncState *fs) {
  if (!localandnumber(fs)) luaK_pushlocals(fs);
}

void luaK_code_string(FuncState *fs, TString *s) { luaK_code_U(fs, OP_PUSHSTRING, luaK_string_constant(fs, s), 1); }

void luaK_code_number(FuncState *fs, double r) {
  if (r == std::floor(r) && std::fabs(r) <= MAXARG_S && !(r == 0 && std::signbit(r)))
    luaK_code_S(fs, OP_PUSHINT, (int)r, 1);
  else luaK_code_U(fs, OP_PUSHNUM, number_constant(fs, r), 1);
}

void luaK_adjuststack(FuncState *fs, int n) {
  if (n > 0) luaK_code_U(fs, OP_POP, n, -n);
  else if (n < 0) luaK_code_U(fs, OP_PUSHNIL, -n, -n);
}

/* jump lists: the S argument of a pending jump holds the next jump of its list */
static int getjump(FuncState *fs, int pc) {
  int dest = pc + 1 + GETARG_S(fs->code[pc]);
  return dest == NO_JUMP ? NO_JUMP : dest;
}

void luaK_fixjump(FuncState *fs, int pc, int dest) {
  int offset = dest - (pc + 1);
  if (std::abs(offset) > MAXARG_S) luaX_syntaxerror(fs->ls, "control structure too long");
  SETARG_S(fs->code[pc], offset);
}

int luaK_code_jump(FuncState *fs, OpCode op, int delta) {
  int pc = luaK_code_S(fs, op, 0, delta);
  SETARG_S(fs->code[pc], NO_JUMP - (pc + 1));
  return pc;
}

void luaK_concatlist(FuncState *fs, int *l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  int list = *l1, next;
  while ((next = getjump(fs, list)) != NO_JUMP) list = next;
  luaK_fixjump(fs, list, l2);
}

/* patches a list: value-keeping jumps go to vtarget, the others to dtarget */
static void patchlistaux(FuncState *fs, int list, int vtarget, int dtarget) {
  while (list != NO_JUMP) {
    int next = getjump(fs, list);
    int op = GET_OPCODE(fs->code[list]);
    luaK_fixjump(fs, list, (op == OP_JMPONT || op == OP_JMPONF) ? vtarget : dtarget);
    list = next;
  }
}

/* patches a list to a target that wants no value: value-keeping jumps pop */
void luaK_patchlist(FuncState *fs, int list, int target) {
  for (int l = list; l != NO_JUMP; l = getjump(fs, l)) {
    Instruction &i = fs->code[l];
    if (GET_OPCODE(i) == OP_JMPONT) SET_OPCODE(i, OP_JMPT);
    else if (GET_OPCODE(i) == OP_JMPONF) SET_OPCODE(i, OP_JMPF);
  }
  patchlistaux(fs, list, target, target);
}

void luaK_patchtohere(FuncState *fs, int list) { luaK_patchlist(fs, list, luaK_getlabel(fs)); }

static bool need_value(FuncState *fs, int list, OpCode keep) {
  for (; list != NO_JUMP; list = getjump(fs, list))
    if (GET_OPCODE(fs->code[list]) != keep) return true;
  return false;
}

void luaK_init_exp(expdesc *e, expkind k, int info) {
  e->k = k;
  e->info = info;
  e->t = e->f = NO_JUMP;
  e->hasval = true;
  e->call = -1;
  e->line = 0;
}

void luaK_setcallreturns(FuncState *fs, expdesc *e, int nresults) {
  if (e->call < 0) return;
  SETARG_B(fs->code[e->call], nresults == LUA_MULTRET ? MULT_RET : nresults);
  if (nresults != LUA_MULTRET) luaK_deltastack(fs, nresults);
  e->call = -1;
}

/* the local pushed by the last instruction, taken back, if that push is on
   the given line (so line hooks see no difference when it joins the next
   instruction); -1 if none */
static int takelocal(FuncState *fs, int line) {
  Instruction *prev = luaK_previous(fs);
  if (!prev || GET_OPCODE(*prev) != OP_GETLOCAL || fs->lines.back().line != line) return -1;
  int l = GETARG_U(*prev);
  luaK_removelast(fs);
  return l;
}

/* the method fetch t:name for the receiver on the stack, from a local
   pushed by the last instruction in one instruction */
void luaK_code_self(FuncState *fs, TString *name) {
  int k = luaK_string_constant(fs, name);
  int t = k <= MAXARG_A ? takelocal(fs, fs->ls->lastline) : -1;
  if (t >= 0) luaK_code_AB(fs, OP_PUSHSELFL, k, t, 2);
  else luaK_code_U(fs, OP_PUSHSELF, k, 1);
}

/* adds k to the value on the stack; to a local pushed by the last
   instruction on this line in one instruction */
void luaK_code_addint(FuncState *fs, int k) {
  if (k >= -INCBIAS && k <= MAXARG_B - INCBIAS) {
    int l = takelocal(fs, fs->ls->lastline);
    if (l >= 0) {
      luaK_code_AB(fs, OP_ADDLI, l, k + INCBIAS, 1);
      return;
    }
  }
  luaK_code_S(fs, OP_ADDI, k, 0);
}

/* returns the values above the active locals; a local pushed by the last
   instruction on this line is returned by one instruction */
void luaK_code_return(FuncState *fs) {
  int l = fs->stacklevel == fs->nactloc + 1 ? takelocal(fs, fs->ls->lastline) : -1;
  if (l >= 0) luaK_code_U(fs, OP_RETURNL, l, 0);
  else luaK_code_U(fs, OP_RETURN, fs->nactloc, 0);
}

/* puts the value of a variable on the stack */
void luaK_discharge(FuncState *fs, expdesc *e) {
  switch (e->k) {
  case VLOCAL: luaK_code_U(fs, OP_GETLOCAL, e->info, 1); break;
  case VGLOBAL: luaK_code_U(fs, OP_GETGLOBAL, e->info, 1); break;
  case VINDEXED: {
    Instruction *prev = luaK_previous(fs);
    if (prev && GET_OPCODE(*prev) == OP_PUSHSTRING) {
      int k = GETARG_U(*prev);
      luaK_removelast(fs);
      int saved = fs->ls->lastline;
      fs->ls->lastline = e->line;
      int t = k <= MAXARG_A ? takelocal(fs, e->line) : -1;
      if (t >= 0) luaK_code_AB(fs, OP_GETDOTTEDL, k, t, 1);
      else luaK_code_U(fs, OP_GETDOTTED, k, 0);
      fs->ls->lastline = saved;
    } else if (prev && GET_OPCODE(*prev) == OP_GETLOCAL) {
      int l = GETARG_U(*prev);
      luaK_removelast(fs);
      int t = l <= MAXARG_B ? takelocal(fs, fs->ls->lastline) : -1;
      if (t >= 0) luaK_code_AB(fs, OP_GETINDEXEDLL, t, l, 1);
      else luaK_code_U(fs, OP_GETINDEXED, l, 0);
    } else luaK_code(fs, CREATE_0(OP_GETTABLE), -1);
    break;
  }
  case VEXP: luaK_setcallreturns(fs, e, 1); return;
  }
  e->k = VEXP;
  e->hasval = true;
}

/* leaves exactly one value (or, when !onlyone, every result of an open call) on the stack */
void luaK_tostack(LexState *ls, expdesc *e, bool onlyone) {
  FuncState *fs = ls->fs;
  if (e->k != VEXP) luaK_discharge(fs, e);
  else if (onlyone) luaK_setcallreturns(fs, e, 1);
  if (e->t == NO_JUMP && e->f == NO_JUMP && e->hasval) return;
  int final;
  if (!e->hasval || need_value(fs, e->t, OP_JMPONT) || need_value(fs, e->f, OP_JMPONF)) {
    int level = e->hasval ? fs->stacklevel : fs->stacklevel + 1;
    int j = e->hasval ? luaK_code_jump(fs, OP_JMP, 0) : NO_JUMP;
    fs->stacklevel = level - 1;
    int p_nil = luaK_code_U(fs, OP_PUSHNIL, 1, 1);
    int skip = luaK_code_jump(fs, OP_JMP, 0); /* over the true value */
    fs->stacklevel = level - 1;
    int p_1 = luaK_code_S(fs, OP_PUSHINT, 1, 1);
    final = luaK_getlabel(fs);
    luaK_fixjump(fs, skip, final);
    patchlistaux(fs, e->f, final, p_nil);
    patchlistaux(fs, e->t, final, p_1);
    if (j != NO_JUMP) luaK_fixjump(fs, j, final);
  } else {
    final = luaK_getlabel(fs);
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
void luaK_goiftrue(FuncState *fs, expdesc *v, bool keepvalue) {
  if (v->k != VEXP) luaK_discharge(fs, v);
  else luaK_setcallreturns(fs, v, 1);
  if (!v->hasval) {
    int j = takelastjump(fs, v);
    Instruction &i = fs->code[j];
    SET_OPCODE(i, invertjump((OpCode)GET_OPCODE(i)));
    luaK_concatlist(fs, &v->f, j);
  } else {
    Instruction *prev = luaK_previous(fs);
    int j;
    if (!keepvalue && prev && GET_OPCODE(*prev) == OP_NOT) {
      luaK_removelast(fs);
      j = luaK_code_jump(fs, OP_JMPT, -1);
    } else j = luaK_code_jump(fs, keepvalue ? OP_JMPONF : OP_JMPF, -1);
    luaK_concatlist(fs, &v->f, j);
  }
  luaK_patchtohere(fs, v->t);
  v->t = NO_JUMP;
  v->hasval = true;
}

/* falls through when v is false; jumps (true list) otherwise */
void luaK_goiffalse(FuncState *fs, expdesc *v, bool keepvalue) {
  if (v->k != VEXP) luaK_discharge(fs, v);
  else luaK_setcallreturns(fs, v, 1);
  if (v->hasval) {
    Instruction *prev = luaK_previous(fs);
    int j;
    if (!keepvalue && prev && GET_OPCODE(*prev) == OP_NOT) {
      luaK_removelast(fs);
      j = luaK_code_jump(fs, OP_JMPF, -1);
    } else j = luaK_code_jump(fs, keepvalue ? OP_JMPONT : OP_JMPT, -1);
    luaK_concatlist(fs, &v->t, j);
  }
  luaK_patchtohere(fs, v->f);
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

void luaK_code_not(LexState *ls, expdesc *v) {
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
    if (v->t != NO_JUMP) luaK_fixjump(fs, j, v->t);
    v->t = j;
    return;
  }
  luaK_tostack(ls, v, true);
  luaK_code(fs, CREATE_0(OP_NOT), 0);
}

void luaK_code_minus(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  luaK_tostack(ls, v, true);
  Instruction *prev = luaK_previous(fs);
  if (prev) {
    switch (GET_OPCODE(*prev)) {
    case OP_PUSHINT: SETARG_S(*prev, -GETARG_S(*prev)); return;
    case OP_PUSHNUM: SETARG_U(*prev, number_constant(fs, -fs->knum[GETARG_U(*prev)])); return;
    default: break;
    }
  }
  luaK_code(fs, CREATE_0(OP_MINUS), 0);
}

/* copies the code from pc0 on into piece, with the current level */
void luaK_savecode(FuncState *fs, int pc0, CodePiece *piece) {
  piece->pc0 = pc0;
  piece->level = fs->stacklevel;
  piece->lasttarget = fs->lasttarget - pc0;
  for (int pc = pc0; pc < fs->pc(); pc++) {
    Instruction i = fs->code[pc];
    /* the end of a pending jump list is coded relative to the jump itself */
    if (ISJUMP(GET_OPCODE(i)) && getjump(fs, pc) == NO_JUMP) SETARG_S(i, NO_JUMP);
    piece->code.push_back(i);
    piece->line.push_back(luaG_findline(fs->lines.p, fs->lines.size(), pc));
    piece->lev.push_back(fs->lev[pc]);
  }
}

/* places piece at the current pc; e is the expression the piece computed */
void luaK_paste(FuncState *fs, const CodePiece *piece, expdesc *e) {
  int start = fs->pc();
  for (int k = 0; k < piece->code.size(); k++) {
    Instruction i = piece->code[k];
    if (ISJUMP(GET_OPCODE(i)) && GETARG_S(i) == NO_JUMP) SETARG_S(i, NO_JUMP - (start + k + 1));
    append(fs, i, piece->line[k], piece->lev[k]);
  }
  fs->stacklevel = piece->level;
  fs->lasttarget = piece->lasttarget >= 0 ? start + piece->lasttarget : start;
  int delta = start - piece->pc0;
  if (e->t != NO_JUMP) e->t += delta;
  if (e->f != NO_JUMP) e->f += delta;
  if (e->call >= 0) e->call += delta;
}
