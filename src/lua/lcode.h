/*
** lcode.h: the code generator's state and operations. The parser keeps
** one FuncState per function being compiled and emits instructions for
** the stack machine through these calls; an expression is held in an
** expdesc until its value is needed on the stack or as a jump.
*/
#ifndef LCODE_H
#define LCODE_H

#include <unordered_map>
#include <vector>

#include "llex.h"
#include "lopcodes.h"

#define MAXLOCALS 200   /* FuncState::actloc is sized by it */
#define MAXUPVALUES 32  /* FuncState::upvalues is sized by it */
#define MAXSTACK 250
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

void luaK_deltastack(FuncState *fs, int delta);
int luaK_code(FuncState *fs, Instruction i, int delta);
int luaK_code_U(FuncState *fs, OpCode o, int u, int delta);
int luaK_code_S(FuncState *fs, OpCode o, int s, int delta);
int luaK_code_AB(FuncState *fs, OpCode o, int a, int b, int delta);
int luaK_getlabel(FuncState *fs);
Instruction *luaK_previous(FuncState *fs);
void luaK_removelast(FuncState *fs);
int luaK_string_constant(FuncState *fs, TString *s);
void luaK_code_string(FuncState *fs, TString *s);
void luaK_code_number(FuncState *fs, double r);
void luaK_adjuststack(FuncState *fs, int n);
void luaK_fixjump(FuncState *fs, int pc, int dest);
int luaK_code_jump(FuncState *fs, OpCode op, int delta);
void luaK_concatlist(FuncState *fs, int *l1, int l2);
void luaK_patchlist(FuncState *fs, int list, int target);
void luaK_patchtohere(FuncState *fs, int list);
void luaK_init_exp(expdesc *e, expkind k, int info);
void luaK_setcallreturns(FuncState *fs, expdesc *e, int nresults);
void luaK_discharge(FuncState *fs, expdesc *e);
void luaK_tostack(LexState *ls, expdesc *e, bool onlyone);
void luaK_goiftrue(FuncState *fs, expdesc *v, bool keepvalue);
void luaK_goiffalse(FuncState *fs, expdesc *v, bool keepvalue);
void luaK_code_not(LexState *ls, expdesc *v);
void luaK_code_minus(LexState *ls, expdesc *v);

#endif
