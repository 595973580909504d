/*
** lcode.h: the code generator's state and operations. The parser keeps
** one FuncState per function being compiled and emits instructions for
** the stack machine through these calls; an expression is held in an
** expdesc until its value is needed on the stack or as a jump.
*/
#ifndef LCODE_H
#define LCODE_H

#include <climits>
#include <cstdlib>
#include <new>

#include "llex.h"
#include "lopcodes.h"

#define MAXLOCALS 200   /* FuncState::actloc is sized by it */
#define MAXUPVALUES 32  /* FuncState::upvalues is sized by it */
#define MAXSTACK 250
#define NO_JUMP (-1)
#define KNUMCACHE_BITS 8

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

/*
** A growing array in malloc'ed memory, handed over to the finished Proto
** without a copy; freed with the FuncState if compiling fails.
*/
template <typename T> struct KBuf {
  T *p = nullptr;
  int n = 0, cap = 0;
  KBuf() = default;
  KBuf(const KBuf &) = delete;
  KBuf &operator=(const KBuf &) = delete;
  ~KBuf() { std::free(p); }
  T &operator[](int i) { return p[i]; }
  const T &operator[](int i) const { return p[i]; }
  int size() const { return n; }
  bool empty() const { return n == 0; }
  T &back() { return p[n - 1]; }
  void pop_back() { n--; }
  void push_back(const T &v) {
    if (n == cap) [[unlikely]] grow();
    p[n++] = v;
  }
  [[gnu::noinline]] void grow() {
    if (cap > INT_MAX / 3 * 2) throw std::bad_alloc(); /* the count would not fit */
    int c = cap < 8 ? 8 : cap + cap / 2;
    T *q = static_cast<T *>(std::realloc(static_cast<void *>(p), (size_t)c * sizeof(T)));
    if (q == nullptr) throw std::bad_alloc();
    p = q;
    cap = c;
  }
  /* the array, trimmed to its size, for the Proto; adds its bytes to *bytes */
  T *release(size_t *bytes) {
    T *q = p;
    if (n > 0 && n < cap) {
      q = static_cast<T *>(std::realloc(static_cast<void *>(p), (size_t)n * sizeof(T)));
      if (q == nullptr) q = p;
    } else if (n == 0) {
      std::free(p);
      q = nullptr;
    }
    *bytes += (size_t)n * sizeof(T);
    p = nullptr;
    n = cap = 0;
    return q;
  }
};

struct FuncState {
  Proto *f;
  FuncState *prev;
  LexState *ls;
  lua_State *L;
  KBuf<Instruction> code;
  KBuf<LineRun> lines; /* a run starts wherever the line changes */
  KBuf<uint8_t> lev;
  KBuf<double> knum;
  KBuf<TString *> kstr;
  KBuf<Proto *> kproto;
  KBuf<LocVar> locvars;
  int knumcache[1 << KNUMCACHE_BITS]; /* index + 1 of recent number constants, 0: none */
  int stacklevel;
  int maxstack;
  int lasttarget;
  int nactloc;
  int actloc[MAXLOCALS + 4];
  int nupvalues;
  expdesc upvalues[MAXUPVALUES];
  BlockCnt *bl;
  int pc() const { return code.size(); }
};

/* code kept to be placed again further on, with its lines and levels */
struct CodePiece {
  KBuf<Instruction> code;
  KBuf<int> line;
  KBuf<uint8_t> lev;
  int pc0; /* where it was taken from */
  int lasttarget; /* relative to pc0; negative: none inside */
  int level; /* stack level after the piece */
};

void luaK_deltastack(FuncState *fs, int delta);
int luaK_code(FuncState *fs, Instruction i, int delta);
int luaK_code_U(FuncState *fs, OpCode o, int u, int delta);
int luaK_code_S(FuncState *fs, OpCode o, int s, int delta);
int luaK_code_AB(FuncState *fs, OpCode o, int a, int b, int delta);
int luaK_getlabel(FuncState *fs);
Instruction *luaK_previous(FuncState *fs);
void luaK_removelast(FuncState *fs);
void luaK_pushlocals(FuncState *fs);
void luaK_compareoperands(FuncState *fs);
void luaK_code_self(FuncState *fs, TString *name);
void luaK_code_addint(FuncState *fs, int k);
void luaK_code_return(FuncState *fs);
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
void luaK_savecode(FuncState *fs, int pc0, CodePiece *piece);
void luaK_paste(FuncState *fs, const CodePiece *piece, expdesc *e);

#endif
