/*
** lobject.h: values, collectable objects and the interpreter state.
*/
#ifndef lobject_h
#define lobject_h

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "lua.h"
#include "luadebug.h"

typedef uint32_t Instruction;

/* type codes of values: the same as the public LUA_T* codes */
enum : int {
  TUSERDATA = LUA_TUSERDATA,
  TNIL = LUA_TNIL,
  TNUMBER = LUA_TNUMBER,
  TSTRING = LUA_TSTRING,
  TTABLE = LUA_TTABLE,
  TFUNCTION = LUA_TFUNCTION,
};
/* kinds of collectable objects that are not values */
enum : uint8_t { KPROTO = 10 };

struct TString;
struct Table;
struct Closure;
struct Udata;
struct Proto;

struct GCObject {
  GCObject *gcnext;
  uint8_t kind;
  uint8_t marked;
  uint8_t reserved; /* a string's reserved word: 1 + its number among them, or 0;
                       in the object's padding, unused by other kinds */
};

struct TValue {
  union {
    double n;
    uint64_t bits;
    GCObject *gc;
    TString *s;
    Table *h;
    Closure *cl;
    Udata *u;
  };
  int tt;
  int aux; /* spare word, not copied by setobj: in a stack slot where `for k, v
              in t' last found its key (checked before use), in a table key the
              chain link (see Node) */
};

/* copies field by field, so that a load right after a store is forwarded */
#define setobj(d, s) ((d)->bits = (s)->bits, (d)->tt = (s)->tt)
#define ttype(o) ((o)->tt)
#define ttisnil(o) ((o)->tt == TNIL)
#define ttisnumber(o) ((o)->tt == TNUMBER)
#define ttisstring(o) ((o)->tt == TSTRING)
#define ttistable(o) ((o)->tt == TTABLE)
#define ttisfunction(o) ((o)->tt == TFUNCTION)
#define nvalue(o) ((o)->n)
#define setnil(o) ((o)->tt = TNIL)
#define setnum(o, x) ((o)->n = (x), (o)->tt = TNUMBER)
#define setstr(o, x) ((o)->s = (x), (o)->tt = TSTRING)
#define settab(o, x) ((o)->h = (x), (o)->tt = TTABLE)
#define setcl(o, x) ((o)->cl = (x), (o)->tt = TFUNCTION)
#define setud(o, x) ((o)->u = (x), (o)->tt = TUSERDATA)

/* the hashes keep 32 bits: positions are taken in tables of at most 2^30 slots */
struct TString : GCObject {
  uint32_t hash; /* decides the position of the string as a table key */
  uint32_t shash; /* position in the table of interned strings */
  uint32_t lastnode; /* the node where a table look-up last found it down a chain, else its hash */
  int kindex; /* where it last went among the constants of a function being compiled */
  size_t len;
  TString *nexthash;
  char *data() { return reinterpret_cast<char *>(this + 1); }
  const char *data() const { return reinterpret_cast<const char *>(this + 1); }
};
static_assert(sizeof(TString) <= 48, "a string header without padding");

/* 32 bytes: the chain link lives in the key's spare word (key.aux), the
   index of the next node of the chain or -1 at its end, so keys are only
   ever written by setobj */
struct Node {
  TValue key;
  TValue val;
};
#define NOCHAIN (-1)

struct Table : GCObject {
  Node *node;
  size_t mask; /* size - 1: a key's main position is its hash & mask */
  int size;
  int tag;
  Node *firstfree;
  GCObject *gclist; /* collector's work list */
};

struct Udata : GCObject {
  void *value;
  int tag;
  size_t size; /* payload owned by the interpreter (lua_newuserdata) */
  Udata *nextsame; /* other userdata with the same pointer */
};

struct LocVar {
  TString *name;
  int startpc;
  int endpc;
};

/* the instructions from pc on (up to the next run) come from this line */
struct LineRun {
  int pc;
  int line;
};

struct Proto : GCObject {
  Instruction *code;
  LineRun *lines;
  int sizelines;
  uint8_t *stacklev; /* stack level before each instruction */
  int sizecode;
  double *knum;
  int sizeknum;
  TString **kstr;
  int sizekstr;
  Proto **kproto;
  int sizekproto;
  LocVar *locvars;
  int sizelocvars;
  TString *source;
  int linedefined;
  int numparams;
  bool is_vararg;
  int maxstacksize;
  size_t bytes; /* memory held by the arrays above */
  GCObject *gclist; /* collector's work list */
};

#define FRAME_EXTRA 9 /* stack slots a call of a Lua function needs beyond its own */

struct Closure : GCObject {
  bool isC;
  uint16_t callroom; /* a Lua function without varargs: the stack room its call
                        needs (maxstacksize + FRAME_EXTRA); 0 for the others */
  int nupvalues;
  Proto *p;
  union {
    lua_CFunction f; /* C functions */
    TString **kstr; /* Lua functions: the string constants of p, one load away */
  };
  GCObject *gclist; /* collector's work list */
  TValue upvalue[1];
};

/* events of tag methods, in the order used for name lookups */
enum TMS {
  TM_GETTABLE, TM_SETTABLE, TM_INDEX, TM_GETGLOBAL, TM_SETGLOBAL,
  TM_ADD, TM_SUB, TM_MUL, TM_DIV, TM_POW, TM_UNM, TM_LT, TM_CONCAT,
  TM_GC, TM_FUNCTION, TM_N
};

struct TagInfo {
  TValue method[TM_N];
};

/* activation records */
/* CI_CALLHOOK: the call hook saw the call (so it sees the return);
   CI_LINEHOOK: a line hook was set when the Lua function started (line
   events go to the functions started while a hook is set) */
enum : uint8_t { CI_LUA = 1, CI_FRESH = 2, CI_CALLOP = 4, CI_CALLHOOK = 8, CI_LINEHOOK = 16 };

struct CallInfo {
  TValue *func;
  TValue *base;
  const Instruction *savedpc;
  int nresults;
  uint8_t flags;
};

struct Ref {
  TValue o;
  int st; /* LOCK, HOLD, FREE or COLLECTED */
};
enum { REF_LOCK = -1, REF_HOLD = -2, REF_FREE = -3, REF_COLLECTED = -4 };

struct lua_longjmp {
  int status;
};

#define EXTRA_STACK 40 /* slots granted to handle a stack overflow */
#define STACK_MARGIN 300 /* allocated beyond every limit */

struct lua_State {
  /* stack */
  TValue *stack;
  TValue *top;
  TValue *stack_last; /* current limit */
  TValue *stack_normal; /* limit without the overflow grant */
  TValue *stack_end; /* allocated end */
  int stacksize;
  CallInfo *base_ci;
  CallInfo *ci;
  CallInfo *end_ci;
  /* global data */
  Table *gt;
  TString **strt;
  int strt_size;
  int strt_nuse;
  std::unordered_map<void *, Udata *> *udt;
  std::vector<TagInfo> *tags;
  std::vector<Ref> *refs;
  int reffree; /* head of the list of free references, or -1 */
  GCObject *rootgc;
  size_t nblocks;
  size_t GCthreshold;
  bool gcrunning;
  int tmcount[TM_N]; /* number of methods set for each event */
  TString *tmname[TM_N];
  TString *nstr; /* "n" */
  /* calls */
  int nCcalls;
  int npcalls;
  lua_Hook callhook;
  lua_Hook linehook;
  bool allowhooks;
  /* memory errors */
#define MEMRESERVE 65536
  void *reserve; /* freed to report a memory error */
  bool memerror; /* reporting one */
  size_t alloclimit; /* no block is asked of the system past this count */
#define NODECACHE 28
#define NODECACHE_PER 4
  Node *nodecache[NODECACHE][NODECACHE_PER]; /* freed large node vectors by size */
  int nnodecache[NODECACHE];
  size_t nodecached;
#define SMALLBLOCK 64
  void *smallfree[SMALLBLOCK / 8 + 1]; /* recycled small blocks by size class */
#define CONCAT_BUFFER 65536
  char *concatbuff; /* CONCAT_BUFFER bytes where short concatenations are built, or NULL */
  int smallcount[SMALLBLOCK / 8 + 1];
};

extern const TValue luaO_nilobject;

/* memory */
void *luaM_alloc(lua_State *L, size_t n);
void luaM_free(lua_State *L, void *p, size_t n);

/* objects */
int luaO_equalObj(const TValue *t1, const TValue *t2);
int luaO_str2d(const char *s, size_t len, double *result);
size_t luaO_num2str(double n, char *out); /* out: at least 32 bytes; gives the length */
void luaO_chunkid(char *out, const char *source, int len);
int luaO_redimension(int n);

/* strings and userdata */
void luaS_init(lua_State *L);
void luaS_freeall(lua_State *L);
TString *luaS_newlstr(lua_State *L, const char *s, size_t l);
TString *luaS_new(lua_State *L, const char *s);
TString *luaS_newraw(lua_State *L, size_t l); /* not interned yet: fill it, then luaS_intern */
TString *luaS_intern(lua_State *L, TString *ts);
TString *luaS_newfixed(lua_State *L, const char *s);
void luaS_resize(lua_State *L, int newsize);
Udata *luaS_createudata(lua_State *L, void *p, int tag, size_t size);
void luaS_pushudata(lua_State *L, void *p, int tag);
void luaS_unlinkudata(lua_State *L, Udata *u);
size_t luaS_hash(const char *s, size_t l);
#define svalue(o) ((o)->s->data())
#define tsvalue(o) ((o)->s)

/* tables */
Table *luaH_new(lua_State *L, int hint);
void luaH_free(lua_State *L, Table *t);
void luaH_freecache(lua_State *L);
const TValue *luaH_get(lua_State *L, const Table *t, const TValue *key);
TValue *luaH_set(lua_State *L, Table *t, const TValue *key);
Node *luaH_next(lua_State *L, const Table *t, const TValue *key);
int luaH_getn(lua_State *L, const Table *t);
int luaH_nodeindex(const Table *t, const TValue *key);
Node *luaH_mainposition(const Table *t, const TValue *key);

/* the number truncated to 64 bits; out of range and NaN give 0x8000000000000000 */
inline size_t luaH_hashnum(double d) {
#if defined(__x86_64__)
  return (size_t)_mm_cvttsd_si64(_mm_set_sd(d)); /* the hardware's conversion gives just that */
#else
  if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return (size_t)0x8000000000000000ULL;
  return (size_t)(int64_t)d;
#endif
}

inline const TValue *luaH_getnum(const Table *t, double key) {
  const Node *n = &t->node[luaH_hashnum(key) & t->mask];
  for (;;) {
    if (ttisnumber(&n->key) && nvalue(&n->key) == key) return &n->val;
    if (n->key.aux == NOCHAIN) return &luaO_nilobject;
    n = &t->node[n->key.aux];
  }
}

const TValue *luaH_getstrchain(const Table *t, TString *key);

/* the node of the last find is tried first: a key down a chain is then met at once */
inline const TValue *luaH_getstr(const Table *t, TString *key) {
  const Node *n = &t->node[key->lastnode & t->mask];
  if (ttisstring(&n->key) && tsvalue(&n->key) == key) return &n->val;
  return luaH_getstrchain(t, key);
}

/* the value slots of keys not yet in the table are made by luaH_newkey */
TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key);

inline TValue *luaH_setnum(lua_State *L, Table *t, double key) {
  const TValue *p = luaH_getnum(t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  TValue k;
  setnum(&k, key);
  return luaH_newkey(L, t, &k);
}

inline TValue *luaH_setstr(lua_State *L, Table *t, TString *key) {
  const TValue *p = luaH_getstr(t, key);
  if (p != &luaO_nilobject) return const_cast<TValue *>(p);
  TValue k;
  setstr(&k, key);
  return luaH_newkey(L, t, &k);
}

/* functions */
Proto *luaF_newproto(lua_State *L);
void luaF_freeproto(lua_State *L, Proto *f);
Closure *luaF_newclosure(lua_State *L, int nelems, Proto *p); /* p: NULL for C */
void luaF_freeclosure(lua_State *L, Closure *c);
size_t luaF_closuresize(int n);
const char *luaF_getlocalname(const Proto *func, int local_number, int pc);
void luaC_link(lua_State *L, GCObject *o, uint8_t kind);

/* tag methods */
void luaT_init(lua_State *L);
int luaT_tag(const TValue *o);
const TValue *luaT_gettm(lua_State *L, int tag, int event);
const TValue *luaT_gettmbyObj(lua_State *L, const TValue *o, int event);
int luaT_validevent(int t, int e);
int luaT_newtag(lua_State *L);
int luaT_eventindex(lua_State *L, const char *name); /* checks the name */
void luaT_realtag(lua_State *L, int tag);
void luaT_settagmethod(lua_State *L, int t, const char *event, const TValue *func);
int luaT_geteventcheck(lua_State *L, int tag, const char *event);
int luaT_copytagmethods(lua_State *L, int tagto, int tagfrom);
extern const char *const luaT_eventname[];
extern const char *const luaT_typenames[];

/* garbage collector */
void luaC_collect(lua_State *L, bool all);
void luaC_collectgarbage(lua_State *L);
#define luaC_check(L) \
  do { if ((L)->nblocks >= (L)->GCthreshold) luaC_collectgarbage(L); } while (0)

/* supplies the next block of a chunk in *block, *size; false at its end */
typedef bool (*luaY_Reader)(void *ud, const char **block, size_t *size);

/* calls and errors */
void luaD_call(lua_State *L, TValue *func, int nResults);
int luaD_pcall(lua_State *L, TValue *func, int nresults);
void luaD_callhook(lua_State *L, CallInfo *ci, const char *event);
void luaD_linehook(lua_State *L, CallInfo *ci, int line);
[[noreturn]] void luaD_error(lua_State *L, const char *s);
[[noreturn]] void luaD_breakrun(lua_State *L, int status);
[[noreturn]] void luaD_stackoverflow(lua_State *L);
int luaD_protectedparser(lua_State *L, luaY_Reader reader, void *ud, const char *name);
CallInfo *luaD_precall(lua_State *L, TValue *func, int nresults, uint8_t flags);
void luaD_poscall(lua_State *L, TValue *firstResult);
#define incr_top(L) \
  do { if ((L)->top >= (L)->stack_last) luaD_stackoverflow(L); (L)->top++; } while (0)

/* virtual machine */
void luaV_execute(lua_State *L);
int luaV_tonumber(TValue *obj);
int luaV_tostring(lua_State *L, TValue *obj);
void luaV_gettable(lua_State *L, const TValue *t, const TValue *key, TValue *res);
void luaV_settable(lua_State *L, const TValue *t, const TValue *key, const TValue *val);
void luaV_getglobal(lua_State *L, TString *name, TValue *res);
void luaV_setglobal(lua_State *L, TString *name, const TValue *val);
int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r, const TValue *el, const TValue *er);
void luaV_arith(lua_State *L, TValue *p1, TValue *p2, int event);
void luaV_callTMres(lua_State *L, const TValue *tm, const TValue *a, const TValue *b, const TValue *c, TValue *res);
void luaV_strconc(lua_State *L, int total, TValue *top);
Closure *luaV_Cclosure(lua_State *L, lua_CFunction c, int nelems);

/* debug */
[[noreturn]] void luaG_typeerror(lua_State *L, const TValue *o, const char *op);
[[noreturn]] void luaG_binerror(lua_State *L, TValue *p1, int t, const char *op);
[[noreturn]] void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2);
int luaG_getline(const Proto *p, int pc);
int luaG_findline(const LineRun *lines, int n, int pc); /* line of instruction pc */
int luaG_currentpc(lua_State *L, CallInfo *ci);

/* parser: NULL for a chunk that starts like a precompiled one */
Proto *luaY_parser(lua_State *L, luaY_Reader reader, void *ud, TString *source);

#endif
