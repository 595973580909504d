/*
** ldebug.cpp: the debug interface and the run-time error messages that
** name the offending value.
*/
#include <cstdio>
#include <cstring>

#include "lobject.h"
#include "lopcodes.h"

// Maps a frame's saved program counter back to a source line, and a stack slot back to the
// variable or field its value came from. luaG_typeerror passes the offending slot to getobjname,
// which looks at the current instruction and then walks backwards through the bytecode, using
// slotsof and joined to find the one instruction that wrote the slot. lua_getinfo names a called
// function by the same search. The walk trusts the stack level recorded for each instruction, so
// slotsof must agree with what the opcodes do to the stack.
static inline bool isLua(const CallInfo *ci) { return (ci->flags & CI_LUA) != 0; }

// savedpc points one past the instruction being executed, hence the - 1. A Lua frame that has not
// started yet, as in a "call" hook, therefore also gives -1.
int luaG_currentpc(lua_State *, CallInfo *ci) {
  if (!isLua(ci)) return -1;
  const Proto *p = ci->func->cl->p;
  return (int)(ci->savedpc - p->code) - 1;
}

// Binary search for the last run that starts at or before pc; n must be at least 1. With runs
// starting at 0, 4 and 9 and pc 6, mid is 1 (4 <= 6, lo = 1), then 2 (9 > 6, hi = 1), so run 1 is
// taken. mid rounds up because lo = mid would otherwise loop forever once hi is lo + 1.
int luaG_findline(const LineRun *lines, int n, int pc) {
  int lo = 0, hi = n - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (lines[mid].pc <= pc) lo = mid;
    else hi = mid - 1;
  }
  return lines[lo].line;
}

int luaG_getline(const Proto *p, int pc) {
  return pc >= 0 && pc < p->sizecode ? luaG_findline(p->lines, p->sizelines, pc) : -1;
}

static int currentline(lua_State *L, CallInfo *ci) {
  if (!isLua(ci)) return -1;
  return luaG_getline(ci->func->cl->p, luaG_currentpc(L, ci));
}

/* range [lo, hi) of stack slots written by instruction j on its fall-through path */
static void slotsof(const Proto *p, int j, int *lo, int *hi) {
  Instruction i = p->code[j];
  int lb = p->stacklev[j];
  // lb is the level before the instruction. An empty range still tells something: its lo is the
  // level the stack was cut to. OP_POP of 2 at level 7 gives 5, 5, so getobjname walks on for slot
  // 4 but gives up on slots 5 and 6.
  int l = lb, h = lb;
  switch (GET_OPCODE(i)) {
  case OP_PUSHNIL: h = lb + GETARG_U(i); break;
  case OP_PUSHLOCALS: case OP_PUSHSELFL: case OP_CMPLK: case OP_PUSHLOCALSTR: h = lb + 2; break;
  case OP_ADDLL: case OP_SUBLL: case OP_MULTLL: case OP_ADDLI:
  case OP_PUSHINT: case OP_PUSHSTRING: case OP_PUSHNUM: case OP_PUSHUPVALUE:
  case OP_GETLOCAL: case OP_GETGLOBAL: case OP_CREATETABLE: case OP_GETINDEXEDLL:
  case OP_GETDOTTEDL:
    h = lb + 1; break;
  case OP_CLOSURE: l = lb - GETARG_B(i); h = l + 1; break;
  case OP_POP: l = h = lb - GETARG_U(i); break;
  case OP_GETTABLE: case OP_ADD: case OP_SUB: case OP_MULT: case OP_DIV: case OP_POW:
    l = lb - 2; h = l + 1; break;
  case OP_GETDOTTED: case OP_GETINDEXED: case OP_ADDI: case OP_MINUS: case OP_NOT:
  case OP_ADDL: case OP_SUBL: case OP_MULTL: case OP_MULTI: case OP_DIVI:
    l = lb - 1; h = lb; break;
  case OP_PUSHSELF: l = lb - 1; h = lb + 1; break;
  case OP_SETLOCAL: case OP_SETGLOBAL: case OP_SETTABLELL:
  // Only the popping of the operand is described here; a value that the taken jump keeps is left
  // to joined.
  case OP_JMPT: case OP_JMPF: case OP_JMPONT: case OP_JMPONF:
    l = h = lb - 1; break;
  case OP_SETTABLE: l = h = lb - GETARG_B(i); break;
  case OP_SETLIST: l = h = GETARG_B(i) + 1; break;
  case OP_SETMAP: l = h = GETARG_U(i) + 1; break;
  case OP_CONCAT: l = lb - GETARG_U(i); h = l + 1; break;
  case OP_JMPNE: case OP_JMPEQ: case OP_JMPLT: case OP_JMPLE: case OP_JMPGT: case OP_JMPGE:
    l = h = lb - 2; break;
  case OP_CALL:
    l = GETARG_A(i);
    // The number of open results is not in the instruction, so the level recorded for the next
    // instruction marks their end.
    h = GETARG_B(i) == MULT_RET ? (j + 1 < p->sizecode ? p->stacklev[j + 1] : l) : l + GETARG_B(i);
    break;
  case OP_RETURN: l = h = GETARG_U(i); break;
  case OP_FORLOOP: l = h = lb - 3; break;
  case OP_FORLOOPS: l = h = GETARG_A(i); break;
  case OP_LFORPREP: h = lb + 2; break;
  case OP_LFORLOOP: l = h = lb - 3; break;
  default: break;
  }
  *lo = l;
  *hi = h;
}

/* whether a jump lands in (j, pc]: then the value written by j may come
   from another path (as the values of `and' and `or' do) */
static bool joined(const Proto *p, int j, int pc) {
  for (int k = 0; k < p->sizecode; k++) {
    Instruction i = p->code[k];
    int dest;
    if (ISJUMP(GET_OPCODE(i))) dest = k + 1 + GETARG_S(i);
    else continue;
    // A jump from strictly between j and pc does not count: that code is reached either through j
    // or by a jump from outside, which this loop finds by itself. With j = 3 and pc = 8, a jump at
    // 1 with offset 4 lands on 6 and counts, while one from 5 to 7 does not.
    if (j < dest && dest <= pc && !(j < k && k < pc)) return true;
  }
  return false;
}

/* how the value at stack slot stackpos was obtained before instruction pc */
static const char *getobjname(lua_State *, CallInfo *ci, int stackpos, const char **name) {
  if (!isLua(ci)) return nullptr;
  const Proto *p = ci->func->cl->p;
  int pc = (int)(ci->savedpc - p->code) - 1;
  if (pc < 0) return nullptr;
  Instruction cur = p->code[pc];
  /* a method fetch indexes its copy of the receiver: name the receiver */
  if (GET_OPCODE(cur) == OP_PUSHSELF && stackpos == p->stacklev[pc]) stackpos--;
  // The range test needs OP_ADDL to OP_MULTL to be consecutive opcodes with the local in U. A slot
  // at the level before pc lies above everything earlier instructions left, so it can only be an
  // operand of the current instruction; the cases below rest on the same reasoning.
  if (OP_ADDL <= GET_OPCODE(cur) && GET_OPCODE(cur) <= OP_MULTL && stackpos == p->stacklev[pc]) {
    /* the second operand of an operation with a local */
    *name = luaF_getlocalname(p, GETARG_U(cur) + 1, pc);
    return *name ? "local" : nullptr;
  }
  if (OP_ADDLL <= GET_OPCODE(cur) && GET_OPCODE(cur) <= OP_MULTLL &&
      (stackpos == p->stacklev[pc] || stackpos == p->stacklev[pc] + 1)) {
    int local = stackpos == p->stacklev[pc] ? GETARG_A(cur) : GETARG_B(cur);
    *name = luaF_getlocalname(p, local + 1, pc);
    return *name ? "local" : nullptr;
  }
  if ((GET_OPCODE(cur) == OP_GETINDEXEDLL || GET_OPCODE(cur) == OP_SETTABLELL) &&
      stackpos == p->stacklev[pc]) {
    /* the table of an indexing of a local by a local */
    *name = luaF_getlocalname(p, GETARG_A(cur) + 1, pc);
    return *name ? "local" : nullptr;
  }
  if (GET_OPCODE(cur) == OP_PUSHSELFL && (stackpos == p->stacklev[pc] || stackpos == p->stacklev[pc] + 1)) {
    /* the receiver, or its copy that is indexed */
    *name = luaF_getlocalname(p, GETARG_B(cur) + 1, pc);
    return *name ? "local" : nullptr;
  }
  if (GET_OPCODE(cur) == OP_GETDOTTEDL && stackpos == p->stacklev[pc]) {
    *name = luaF_getlocalname(p, GETARG_B(cur) + 1, pc);
    return *name ? "local" : nullptr;
  }
  if ((GET_OPCODE(cur) == OP_INCLOCAL || GET_OPCODE(cur) == OP_ADDLI) && stackpos == p->stacklev[pc]) {
    *name = luaF_getlocalname(p, GETARG_A(cur) + 1, pc);
    return *name ? "local" : nullptr;
  }
  // Find the last instruction that touched the slot. If lo is above it, j worked higher up and the
  // walk goes on; if the slot is at or above hi, j removed what was there and no name is given.
  // For slot 2 in GETGLOBAL at level 2, PUSHINT at level 3, the PUSHINT is skipped (lo is 3) and
  // the GETGLOBAL names the slot.
  for (int j = pc - 1; j >= 0; j--) {
    int lo, hi;
    slotsof(p, j, &lo, &hi);
    if (lo > stackpos) continue;
    if (stackpos >= hi || joined(p, j, pc)) return nullptr;
    Instruction i = p->code[j];
    switch (GET_OPCODE(i)) {
    case OP_GETGLOBAL:
      *name = p->kstr[GETARG_U(i)]->data();
      return "global";
    case OP_GETLOCAL:
      *name = luaF_getlocalname(p, GETARG_U(i) + 1, j);
      // The name is looked up at j, where the local was read, since other locals may be active by
      // pc.
      return *name ? "local" : nullptr;
    case OP_PUSHLOCALS:
      *name = luaF_getlocalname(p, (stackpos == lo ? GETARG_A(i) : GETARG_B(i)) + 1, j);
      return *name ? "local" : nullptr;
    case OP_GETDOTTED:
      *name = p->kstr[GETARG_U(i)]->data();
      return "field";
    case OP_GETDOTTEDL:
      *name = p->kstr[GETARG_A(i)]->data();
      return "field";
    case OP_PUSHSELF:
      // The lower slot receives the method; the one above it holds the receiver, which is no
      // field.
      if (stackpos != lo) return nullptr;
      *name = p->kstr[GETARG_U(i)]->data();
      return "field";
    case OP_PUSHSELFL:
      if (stackpos != lo) return nullptr;
      *name = p->kstr[GETARG_A(i)]->data();
      return "field";
    case OP_CMPLK: case OP_PUSHLOCALSTR:
      if (stackpos != lo) return nullptr;
      *name = luaF_getlocalname(p, GETARG_B(i) + 1, j);
      return *name ? "local" : nullptr;
    default: return nullptr;
    }
  }
  return nullptr;
}

/* name of the function f (running in ci, if not null): how its caller got
   it, a global holding it, or a tag method */
static const char *getfuncname(lua_State *L, CallInfo *ci, const TValue *f, const char **name) {
  // The frames form an array, so the caller is ci - 1. The function's slot relative to the
  // caller's base is what getobjname expects; a C caller yields no name and the search goes on by
  // value.
  if (ci && (ci->flags & CI_CALLOP)) {
    CallInfo *caller = ci - 1;
    const char *kind = getobjname(L, caller, (int)(ci->func - caller->base), name);
    if (kind) return kind;
  }
  // Compares by value, so a function held by several globals gets the first one in node order.
  Table *g = L->gt;
  for (int i = 0; i < g->size; i++) {
    Node *n = &g->node[i];
    if (ttisstring(&n->key) && luaO_equalObj(&n->val, f)) {
      *name = svalue(&n->key);
      return "global";
    }
  }
  for (int e = 0; e < TM_N; e++)
    for (size_t t = 0; t < L->tags->size(); t++)
      if (luaO_equalObj(&(*L->tags)[t].method[e], f)) {
        *name = luaT_eventname[e];
        return "tag-method";
      }
  return nullptr;
}

void luaG_typeerror(lua_State *L, const TValue *o, const char *op) {
  CallInfo *ci = L->ci;
  const char *name = nullptr;
  const char *kind = nullptr;
  // Only a value inside the current frame's part of the stack can be turned into a slot; others
  // are reported by type alone. The limit is stack_end, not top, because getobjname also names
  // operands just above the live stack.
  if (o >= ci->base && o < L->stack_end) kind = getobjname(L, ci, (int)(o - ci->base), &name);
  const char *t = luaT_typenames[ttype(o)];
  char buff[200];
  if (kind) std::snprintf(buff, sizeof(buff), "attempt to %.30s %.20s `%.40s' (a %.10s value)", op, kind, name, t);
  else std::snprintf(buff, sizeof(buff), "attempt to %.30s a %.10s value", op, t);
  luaD_error(L, buff);
}

// p1 and p1 + 1 are the operands and t the type required. If both are wrong, the first is blamed.
void luaG_binerror(lua_State *L, TValue *p1, int t, const char *op) {
  if (ttype(p1) == t) p1++;
  luaG_typeerror(L, p1, op);
}

void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2) {
  const char *t1 = luaT_typenames[ttype(p1)];
  const char *t2 = luaT_typenames[ttype(p2)];
  char buff[100];
  if (t1 == t2) std::snprintf(buff, sizeof(buff), "attempt to compare two %.10s values", t1);
  else std::snprintf(buff, sizeof(buff), "attempt to compare %.10s with %.10s", t1, t2);
  luaD_error(L, buff);
}

// Level 0 is the running function. With L->ci at base_ci + 3, levels 0 to 2 give indices 3 to 1,
// and level 3 fails because base_ci itself is not reported as a call.
int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
  if (level < 0) return 0;
  CallInfo *ci = L->ci - level;
  if (ci <= L->base_ci) return 0;
  ar->_ci = (int)(ci - L->base_ci);
  return 1;
}

int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
  CallInfo *ci = nullptr;
  TValue func;
  // With '>' the function is popped from the stack and there is no frame: 'l' then gives -1 and
  // 'n' can find only globals and tag methods. Otherwise ar->_ci must already hold a frame index,
  // from lua_getstack or a hook.
  if (*what == '>') {
    func = L->top[-1];
    L->top--;
    what++;
  } else {
    ci = L->base_ci + ar->_ci;
    func = *ci->func;
  }
  if (!ttisfunction(&func)) return 0;
  Closure *cl = func.cl;
  for (; *what; what++) {
    switch (*what) {
    case 'S':
      if (cl->isC) {
        ar->source = "=C";
        ar->linedefined = -1;
        ar->what = "C";
      } else {
        ar->source = cl->p->source->data();
        ar->linedefined = cl->p->linedefined;
        ar->what = ar->linedefined == 0 ? "main" : "Lua";
      }
      luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
      break;
    case 'l': ar->currentline = ci ? currentline(L, ci) : -1; break;
    case 'u': ar->nups = cl->nupvalues; break;
    case 'n': {
      const char *name = nullptr;
      const char *kind = getfuncname(L, ci, &func, &name);
      ar->name = kind ? name : nullptr;
      ar->namewhat = kind ? kind : "";
      break;
    }
    case 'f':
      *L->top = func;
      incr_top(L);
      break;
    // Fields for the options before the unknown one are already filled in.
    default: return 0;
    }
  }
  return 1;
}

// n counts the locals active at the current instruction from 1, and they occupy the frame's slots
// in that order. Nothing is pushed when there is no such local.
const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) {
  CallInfo *ci = L->base_ci + ar->_ci;
  if (!isLua(ci)) return nullptr;
  const char *name = luaF_getlocalname(ci->func->cl->p, n, luaG_currentpc(L, ci));
  if (name) {
    *L->top = ci->base[n - 1];
    incr_top(L);
  }
  return name;
}

const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) {
  CallInfo *ci = L->base_ci + ar->_ci;
  if (!isLua(ci)) return nullptr;
  const char *name = luaF_getlocalname(ci->func->cl->p, n, luaG_currentpc(L, ci));
  // In a Lua frame the value is popped whether or not it is stored. A name starting with '('
  // cannot be written in a program, so that slot is refused.
  L->top--;
  if (name == nullptr || name[0] == '(') return nullptr;
  ci->base[n - 1] = *L->top;
  return name;
}

// luaD_poscall reports a return only for frames whose call was reported, so functions already
// running give no "return" event to a newly set hook.
lua_Hook lua_setcallhook(lua_State *L, lua_Hook func) {
  lua_Hook old = L->callhook;
  L->callhook = func;
  return old;
}

lua_Hook lua_setlinehook(lua_State *L, lua_Hook func) {
  lua_Hook old = L->linehook;
  L->linehook = func;
  return old;
}
