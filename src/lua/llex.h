/*
** llex.h: the lexer.
*/
#ifndef llex_h
#define llex_h

#include <cstring>

#include "lobject.h"

#define FIRST_RESERVED 257

enum RESERVED {
  /* reserved words, in the order of the token texts */
  TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FOR, TK_FUNCTION,
  TK_SUBNET, TK_IF, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_UNTIL,
  TK_WHILE,
  /* other terminal symbols */
  TK_NAME, TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NUMBER, TK_STRING, TK_EOS
};

#define NUM_RESERVED ((int)(TK_WHILE - FIRST_RESERVED + 1))

struct Token {
  int token;
  double r;
  TString *ts;
};

struct FuncState;

/* the text of the token being read, always ended by a zero byte */
struct LexBuffer {
  char *p = nullptr;
  size_t n = 0, cap = 0;
  LexBuffer() = default;
  LexBuffer(const LexBuffer &) = delete;
  LexBuffer &operator=(const LexBuffer &) = delete;
  ~LexBuffer() { ::operator delete(p); }
  const char *name = nullptr; /* the text is this name's, held elsewhere */
  const char *c_str() const { return name ? name : p ? p : ""; }
  const char *data() const { return c_str(); }
  size_t size() const { return n; }
  void clear() {
    n = 0;
    name = nullptr;
    if (p) p[0] = '\0';
  }
  void push_back(char c) {
    if (n + 2 > cap) [[unlikely]] reserve(n + 2);
    p[n++] = c;
    p[n] = '\0';
  }
  void append(const char *s, size_t len) {
    if (n + len + 1 > cap) [[unlikely]] reserve(n + len + 1);
    std::memcpy(p + n, s, len);
    n += len;
    p[n] = '\0';
  }
  [[gnu::noinline]] void reserve(size_t need) {
    size_t c = cap < 64 ? 64 : cap;
    while (c < need) c *= 2;
    char *q = static_cast<char *>(::operator new(c));
    if (p) std::memcpy(q, p, n + 1);
    ::operator delete(p);
    p = q;
    cap = c;
  }
};

typedef luaY_Reader luaX_Reader;

struct LexState {
  int current; /* current character, -1 at the end */
  Token t; /* current token */
  Token lookahead; /* look-ahead token (TK_EOS when none) */
  bool haslookahead;
  FuncState *fs;
  lua_State *L;
  const unsigned char *p; /* next input byte of the current block */
  const unsigned char *end;
  luaX_Reader reader;
  void *ud;
  unsigned char cclass[256]; /* classes of the bytes in the current locale */
  bool pointdecimal; /* the locale's decimal point is `.' */
  int linenumber; /* line reached by the lexer */
  int lastline; /* line of the last token consumed */
  TString *source;
  LexBuffer buff; /* text of the token being read */
  int nestlevel; /* syntactic nesting, bounded */
};

void luaX_init(lua_State *L);
void luaX_setinput(lua_State *L, LexState *ls, luaX_Reader reader, void *ud, TString *source);
int luaX_lex(LexState *ls, Token *tok);
void luaX_next(LexState *ls);
void luaX_lookahead(LexState *ls);
[[noreturn]] void luaX_error(LexState *ls, const char *msg, const char *token);
[[noreturn]] void luaX_syntaxerror(LexState *ls, const char *msg);
/* Rejects a chunk that starts with ESC (a precompiled one) with the
   loader's message for its first bytes. */
[[noreturn]] void luaX_binarychunk(LexState *ls);
void luaX_checklimit(LexState *ls, int val, int limit, const char *msg);
const char *luaX_token2str(int token, char *s);
const char *luaX_tokentext(LexState *ls, char *s);

#endif
