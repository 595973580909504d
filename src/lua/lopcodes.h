/*
** lopcodes.h: instruction format and opcodes of the stack machine.
** An instruction holds the opcode in its low 6 bits and either one
** unsigned argument U (26 bits), one signed argument S (U with a bias), or
** two arguments A (17 bits, high) and B (9 bits).
*/
#ifndef lopcodes_h
#define lopcodes_h

#include "lobject.h"

enum {
  SIZE_INSTRUCTION = 32,
  SIZE_OP = 6,
  SIZE_U = SIZE_INSTRUCTION - SIZE_OP,
  SIZE_B = 9,
  SIZE_A = SIZE_U - SIZE_B,
  POS_U = SIZE_OP,
  POS_B = SIZE_OP,
  POS_A = SIZE_OP + SIZE_B,
};
#define MAXARG_U ((1 << SIZE_U) - 1)
#define MAXARG_S (MAXARG_U >> 1)
#define MAXARG_A ((1 << SIZE_A) - 1)
#define MAXARG_B ((1 << SIZE_B) - 1)

#define GET_OPCODE(i) ((int)((i) & 0x3F))
#define GETARG_U(i) ((int)((i) >> POS_U))
#define GETARG_S(i) ((int)((i) >> POS_U) - MAXARG_S)
#define GETARG_A(i) ((int)((i) >> POS_A))
#define GETARG_B(i) ((int)(((i) >> POS_B) & MAXARG_B))
#define SET_OPCODE(i, o) ((i) = (((i) & ~(Instruction)0x3F) | (Instruction)(o)))
#define SETARG_U(i, u) ((i) = (((i) & 0x3F) | ((Instruction)(u) << POS_U)))
#define SETARG_S(i, s) SETARG_U((i), (unsigned)((s) + MAXARG_S))
#define SETARG_B(i, b) ((i) = (((i) & ~((Instruction)MAXARG_B << POS_B)) | ((Instruction)(b) << POS_B)))
#define CREATE_0(o) ((Instruction)(o))
#define CREATE_U(o, u) ((Instruction)(o) | ((Instruction)(u) << POS_U))
#define CREATE_S(o, s) CREATE_U((o), (unsigned)((s) + MAXARG_S))
#define CREATE_AB(o, a, b) ((Instruction)(o) | ((Instruction)(a) << POS_A) | ((Instruction)(b) << POS_B))

#define MULT_RET 255 /* B of CALL: keep every result */
#define INCBIAS 255 /* bias of the small integers of INCLOCAL and ADDLI */

/*
** Stack effects are given as (pops, pushes) for the fall-through path.
*/
typedef enum {
  OP_RETURN,     /* U            return stack[U..top) */
  OP_CALL,       /* A B          call stack[A] with stack[A+1..top); B results */
  OP_PUSHNIL,    /* U            push U nils */
  OP_POP,        /* U            pop U values */
  OP_PUSHINT,    /* S            push S */
  OP_PUSHSTRING, /* U            push kstr[U] */
  OP_PUSHNUM,    /* U            push knum[U] */
  OP_PUSHUPVALUE,/* U            push upvalue U */
  OP_GETLOCAL,   /* U            push local U */
  OP_GETGLOBAL,  /* U            push global kstr[U] */
  OP_GETTABLE,   /* -            t k -> t[k] */
  OP_GETDOTTED,  /* U            t -> t[kstr[U]] */
  OP_GETINDEXED, /* U            t -> t[local U] */
  OP_PUSHSELF,   /* U            t -> t[kstr[U]] t */
  OP_CREATETABLE,/* U            push a new table with size hint U */
  OP_SETLOCAL,   /* U            local U = pop */
  OP_SETGLOBAL,  /* U            global kstr[U] = pop */
  OP_SETTABLE,   /* A B          top[-A][top[-A+1]] = top[-1]; pop B */
  OP_SETLIST,    /* A B          stack[B][A+i] = items above it; pop items */
  OP_SETMAP,     /* U            stack[U][k] = v for pairs above it; pop pairs */
  OP_ADD, OP_ADDI, OP_SUB, OP_MULT, OP_DIV, OP_POW, /* ADDI: S */
  OP_ADDL, OP_SUBL, OP_MULTL, /* U   top[-1] = top[-1] op local U */
  OP_MULTI, OP_DIVI, /* S   top[-1] = top[-1] op S */
  OP_ADDLL, OP_SUBLL, OP_MULTLL, /* A B   push local A op local B */
  OP_INCLOCAL, /* A B   local A = local A + (B - INCBIAS) */
  OP_CONCAT,     /* U            concatenate the U top values */
  OP_MINUS, OP_NOT,
  OP_JMPNE, OP_JMPEQ, OP_JMPLT, OP_JMPLE, OP_JMPGT, OP_JMPGE, /* S: pop 2, jump if */
  OP_JMPT, OP_JMPF,     /* S   pop 1, jump if true / false */
  OP_JMPONT, OP_JMPONF, /* S   jump keeping the value if true / false, else pop */
  OP_JMP,               /* S */
  OP_FORPREP, OP_FORLOOP,   /* S */
  OP_FORLOOPS,              /* A B   FORLOOP of the variables at A that also pops the body's locals;
                               jumps B instructions back */
  OP_LFORPREP, OP_LFORLOOP, /* S */
  OP_CLOSURE,    /* A B          closure of kproto[A] with B upvalues from the stack */
  OP_GETINDEXEDLL, /* A B        push local A [local B] */
  OP_SETTABLELL, /* A B          local A [local B] = pop */
  OP_PUSHLOCALS, /* A B          push local A, push local B */
  OP_GETDOTTEDL, /* A B          push local B [kstr[A]] */
  OP_PUSHSELFL,  /* A B          push local B [kstr[A]], push local B */
  OP_CMPLK,      /* A B          push local B, push knum[A], for the comparison jump that follows */
  OP_PUSHLOCALSTR, /* A B        push local B, push kstr[A] */
  OP_ADDLI,      /* A B          push local A + (B - INCBIAS) */
  OP_RETURNL,    /* U            return local U */
  NUM_OPCODES
} OpCode;

static_assert(NUM_OPCODES <= (1 << SIZE_OP), "opcodes must fit in SIZE_OP bits");

#define ISJUMP(o) (OP_JMPNE <= (o) && (o) <= OP_JMP)

#define LFIELDS_PER_FLUSH 62 /* list items per SETLIST */
#define RFIELDS_PER_FLUSH 31 /* record fields per SETMAP */

#endif
