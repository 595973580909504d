/*
** llex.cpp: the lexer.
*/
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "llex.h"

// Turns the characters of a chunk into tokens for a caller that asks for one at a time. Input
// comes in blocks from a reader callback: one character is held in ls->current, ls->p points just
// past it, and the next block is fetched when the current one runs out. Names, numbers and strings
// gather their text in ls->buff, which also serves error messages. Runs that end inside a block
// are taken in one go, while those that reach its end are carried across. luaX_init must have
// marked the reserved words and luaX_setinput must have prepared the state before tokens are read.
static const char *const token2string[] = {
  "and", "break", "do", "else", "elseif", "end", "for", "function", "subnet", "if", "local",
  "nil", "not", "or", "repeat", "return", "then", "until", "while",
  "", "..", "...", "==", ">=", "<=", "~=", "", "", "<eof>"};

// The byte holds a word's number plus one, because 0 marks an ordinary name.
static_assert(NUM_RESERVED < 256, "reserved word numbers fit a byte");

// Marks the interned string of each reserved word, so luaX_lex knows a keyword by one field of the
// string it has just made. "and" gets 1 and comes back as 257 + 1 - 1 = TK_AND.
void luaX_init(lua_State *L) {
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString *ts = luaS_newfixed(L, token2string[i]);
    ts->reserved = (uint8_t)(i + 1);
  }
}

// Tokens below FIRST_RESERVED are their own character codes and are written to s, which needs two
// bytes. For the others s is left untouched and a static text is returned, so callers must use the
// result, not s.
const char *luaX_token2str(int token, char *s) {
  if (token < FIRST_RESERVED) {
    s[0] = (char)token;
    s[1] = '\0';
    return s;
  }
  return token2string[token - FIRST_RESERVED];
}

/* text of the current token for error messages */
const char *luaX_tokentext(LexState *ls, char *s) {
  switch (ls->t.token) {
  case TK_NAME: case TK_STRING: case TK_NUMBER:
    // At most 30 characters and the zero byte are written, so s needs 31 bytes here.
    std::snprintf(s, 31, "%s", ls->buff.c_str());
    return s;
  default: return luaX_token2str(ls->t.token, s);
  }
}

// Each part of the message has a bounded width, so a long token or chunk name is cut and the text
// fits buff. The line given is the one the lexer has reached.
void luaX_error(LexState *ls, const char *msg, const char *token) {
  char id[80];
  luaO_chunkid(id, ls->source->data(), sizeof(id));
  char buff[300];
  std::snprintf(buff, sizeof(buff), "%.99s;\n  last token read: `%.30s' at line %d in %.80s", msg, token,
                ls->linenumber, id);
  luaD_error(ls->L, buff);
}

void luaX_syntaxerror(LexState *ls, const char *msg) {
  char s[32];
  luaX_error(ls, msg, luaX_tokentext(ls, s));
}

void luaX_checklimit(LexState *ls, int val, int limit, const char *msg) {
  // A value equal to the limit still passes.
  if (val > limit) {
    char buff[100];
    std::snprintf(buff, sizeof(buff), "too many %.50s (limit=%d)", msg, limit);
    luaX_syntaxerror(ls, buff);
  }
}

#define EOZ (-1)

enum { C_DIGIT = 1, C_NAMESTART = 2, C_NAME = 4, C_CNTRL = 8 };

// Fetches the next block that is not empty and returns its first byte. At the end the reader is
// dropped, so further calls keep giving EOZ without calling it again.
static int refill(LexState *ls) {
  const char *block;
  size_t size;
  do {
    if (ls->reader == nullptr || !ls->reader(ls->ud, &block, &size)) {
      ls->reader = nullptr;
      return EOZ;
    }
  } while (size == 0);
  ls->p = reinterpret_cast<const unsigned char *>(block);
  ls->end = ls->p + size;
  return *ls->p++;
}

static inline void nextc(LexState *ls) { ls->current = ls->p < ls->end ? *ls->p++ : refill(ls); }

// EOZ is -1 and must be ruled out before it is used as an index into cclass.
static inline bool isclass(const LexState *ls, int c, int cls) { return c != EOZ && (ls->cclass[c] & cls); }

static inline void save_and_next(LexState *ls) {
  ls->buff.push_back((char)ls->current);
  nextc(ls);
}

/*
** Saves the current character and those after it while they are of class
** cls; the run is taken from the block at once as far as the block goes.
*/
static void save_while(LexState *ls, int cls) {
  if (!isclass(ls, ls->current, cls)) return;
  const unsigned char *q = ls->p;
  while (q < ls->end && (ls->cclass[*q] & cls)) q++;
  // The current character sits at p - 1, hence the start one byte back and the extra one in the
  // length.
  ls->buff.append(reinterpret_cast<const char *>(ls->p - 1), (size_t)(q - ls->p + 1));
  ls->p = q;
  // This may bring in a new block; the loop below then goes on with a run that was cut at the
  // boundary.
  nextc(ls);
  while (isclass(ls, ls->current, cls)) save_and_next(ls);
}

/* an error while a token is read: the text collected so far is shown */
[[noreturn]] static void lexerror(LexState *ls, const char *msg) {
  luaX_error(ls, msg, ls->buff.c_str());
}

static void inclinenumber(LexState *ls) {
  nextc(ls);
  // Only '\n' is counted, so "\r\n" makes one line.
  ++ls->linenumber;
  if (ls->linenumber >= 2147483645) {
    ls->buff.clear();
    lexerror(ls, "too many lines in a chunk (limit=2147483645)");
  }
}

void luaX_setinput(lua_State *L, LexState *ls, luaX_Reader reader, void *ud, TString *source) {
  ls->L = L;
  ls->haslookahead = false;
  ls->fs = nullptr;
  // With p equal to end, the first nextc goes straight to the reader.
  ls->p = ls->end = nullptr;
  ls->reader = reader;
  ls->ud = ud;
  const char *point = std::localeconv()->decimal_point;
  ls->pointdecimal = point[0] == '.' && point[1] == '\0';
  // The classes are computed once here, so a later change of locale does not affect this chunk.
  for (int c = 0; c < 256; c++)
    ls->cclass[c] = (std::isdigit(c) ? C_DIGIT : 0) | (std::isalpha(c) || c == '_' ? C_NAMESTART : 0) |
                    (std::isalnum(c) || c == '_' ? C_NAME : 0) | (std::iscntrl(c) ? C_CNTRL : 0);
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  ls->nestlevel = 0;
  ls->t.token = 0;
  nextc(ls);
  // A first line starting with '#' is skipped up to its newline, which is left in place so that
  // the line is still counted.
  if (ls->current == '#') {
    while (ls->current != '\n' && ls->current != EOZ) nextc(ls);
  }
}

static const double powers10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/*
** The value of a number as the lexer collects it, when it has at most 15
** significant digits and a decimal exponent of at most 22: the digits and
** the power of ten are exact doubles, so one multiplication or division
** rounds as the full conversion does. False for every other text.
*/
static bool quick_number(const char *s, double *r) {
  uint64_t m = 0;
  int digits = 0, exp10 = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (m || *s != '0') {
      m = m * 10 + (uint64_t)(*s - '0');
      // Leading zeros are not counted, but trailing ones are. Fifteen digits stay below 2^53, so m
      // converts to double exactly.
      if (++digits > 15) return false;
    }
  if (*s == '.') {
    for (s++; *s >= '0' && *s <= '9'; s++) {
      if (m || *s != '0') {
        m = m * 10 + (uint64_t)(*s - '0');
        if (++digits > 15) return false;
      }
      // Every digit after the point lowers the exponent, even a leading zero: "0.001" gives m = 1
      // and exp10 = -3.
      exp10--;
    }
  }
  if (*s == 'e' || *s == 'E') {
    s++;
    bool neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    if (!(*s >= '0' && *s <= '9')) return false;
    int e = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
      e = e * 10 + (*s - '0');
      // Stops long before e could overflow an int.
      if (e > 1000) return false;
    }
    exp10 += neg ? -e : e;
  }
  if (*s != '\0' || exp10 < -22 || exp10 > 22) return false;
  *r = exp10 < 0 ? (double)m / powers10[-exp10] : (double)m * powers10[exp10];
  return true;
}

/* collects a number's text a character at a time, across blocks */
static void read_number_text(LexState *ls) {
  save_while(ls, C_DIGIT);
  if (ls->current == '.') {
    save_and_next(ls);
    if (ls->current == '.') {
      // The second dot is saved too, so the message shows the text as "3..".
      save_and_next(ls);
      lexerror(ls, "ambiguous syntax (decimal point x string concatenation)");
    }
  }
  save_while(ls, C_DIGIT);
  if (ls->current == 'e' || ls->current == 'E') {
    save_and_next(ls);
    if (ls->current == '+' || ls->current == '-') save_and_next(ls);
    // Missing exponent digits are not reported here: "3e" is collected as it stands and fails
    // later in luaO_str2d.
    save_while(ls, C_DIGIT);
  }
}

/* the end of a well-formed number starting at s, if it ends inside the block, else NULL */
static const unsigned char *scan_number(const LexState *ls, const unsigned char *s) {
  const unsigned char *q = s, *end = ls->end;
  auto digits = [&] {
    while (q < end && (ls->cclass[*q] & C_DIGIT)) q++;
  };
  digits();
  if (q < end && *q == '.') {
    q++;
    // Doubtful forms also give NULL, so that read_number_text collects them and the errors are
    // raised in one place.
    if (q < end && *q == '.') return nullptr;
    digits();
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    q++;
    if (q < end && (*q == '+' || *q == '-')) q++;
    if (!(q < end && (ls->cclass[*q] & C_DIGIT))) return nullptr;
    digits();
  }
  // A number touching the end of the block may go on in the next one, so it is not taken as
  // complete.
  return q < end ? q : nullptr;
}

static void read_number(LexState *ls, Token *tok) {
  // On entry the current character is a digit, and buff is empty or holds the '.' that came before
  // it.
  const unsigned char *q = scan_number(ls, ls->p - 1);
  if (q != nullptr) {
    ls->buff.append(reinterpret_cast<const char *>(ls->p - 1), (size_t)(q - ls->p + 1));
    ls->p = q;
    nextc(ls);
  } else {
    read_number_text(ls);
  }
  // quick_number knows only '.' as the decimal point. Under another locale the text goes to
  // luaO_str2d, whose strtod follows the locale.
  if (ls->pointdecimal && quick_number(ls->buff.c_str(), &tok->r)) return;
  if (!luaO_str2d(ls->buff.c_str(), ls->buff.size(), &tok->r))
    lexerror(ls, "malformed number");
}

// Expects the first '[' in buff and the second as the current character. cont counts the inner
// "[[" still open, so "[[a[[b]]c]]" is one string.
static void read_long_string(LexState *ls, Token *tok) {
  int cont = 0;
  save_and_next(ls); /* second `[' */
  for (;;) {
    switch (ls->current) {
    case EOZ: lexerror(ls, "unfinished long string");
    case '[':
      save_and_next(ls);
      if (ls->current == '[') {
        cont++;
        save_and_next(ls);
      }
      // The character after a single bracket has not been consumed; the loop looks at it afresh.
      continue;
    case ']':
      save_and_next(ls);
      if (ls->current == ']') {
        if (cont == 0) goto endloop;
        cont--;
        save_and_next(ls);
      }
      continue;
    case '\n':
      ls->buff.push_back('\n');
      inclinenumber(ls);
      continue;
    default: save_and_next(ls);
    }
  }
endloop:
  save_and_next(ls); /* second `]' */
  // The two brackets at each end are cut off: "[[a]]" has 5 characters in buff and yields 1.
  tok->ts = luaS_newlstr(ls->L, ls->buff.data() + 2, ls->buff.size() - 4);
}

static void read_string(LexState *ls, int del, Token *tok) {
  save_and_next(ls);
  while (ls->current != del) {
    switch (ls->current) {
    case EOZ: case '\n': lexerror(ls, "unfinished string");
    case '\\':
      // The backslash is dropped; buff receives the decoded character, so error messages show that
      // too.
      nextc(ls);
      switch (ls->current) {
      case 'a': ls->buff.push_back('\a'); nextc(ls); break;
      case 'b': ls->buff.push_back('\b'); nextc(ls); break;
      case 'f': ls->buff.push_back('\f'); nextc(ls); break;
      case 'n': ls->buff.push_back('\n'); nextc(ls); break;
      case 'r': ls->buff.push_back('\r'); nextc(ls); break;
      case 't': ls->buff.push_back('\t'); nextc(ls); break;
      case 'v': ls->buff.push_back('\v'); nextc(ls); break;
      case '\n':
        ls->buff.push_back('\n');
        inclinenumber(ls);
        break;
      case EOZ: break; /* the loop reports the unfinished string */
      default:
        // Any other character stands for itself, which is how a quote or a backslash gets into a
        // string.
        if (!isclass(ls, ls->current, C_DIGIT)) save_and_next(ls);
        else {
          int c = 0, i = 0;
          // Takes at most three digits: "\1234" is character 123 followed by '4'.
          do {
            c = 10 * c + (ls->current - '0');
            nextc(ls);
          } while (++i < 3 && isclass(ls, ls->current, C_DIGIT));
          if (c > 255) lexerror(ls, "escape sequence too large");
          ls->buff.push_back((char)c);
        }
      }
      break;
    default: {
      // Takes the plain run up to a quote, backslash, newline or the block's end; the outer loop
      // handles whatever stopped it.
      const unsigned char *q = ls->p;
      while (q < ls->end && *q != del && *q != '\\' && *q != '\n') q++;
      ls->buff.append(reinterpret_cast<const char *>(ls->p - 1), (size_t)(q - ls->p + 1));
      ls->p = q;
      nextc(ls);
    }
    }
  }
  save_and_next(ls);
  // Leaves out the delimiter at each end.
  tok->ts = luaS_newlstr(ls->L, ls->buff.data() + 1, ls->buff.size() - 2);
}

// Returns the token and fills tok->r for numbers or tok->ts for strings and names; for other
// tokens tok is left alone. On return ls->current is the first character after the token, and at
// the end of input every call gives TK_EOS.
int luaX_lex(LexState *ls, Token *tok) {
  for (;;) {
    switch (ls->current) {
    case ' ': case '\t': case '\r': {
      const unsigned char *q = ls->p;
      while (q < ls->end && (*q == ' ' || *q == '\t' || *q == '\r')) q++;
      ls->p = q;
      nextc(ls);
      continue;
    }
    case '\n': inclinenumber(ls); continue;
    case '$': luaX_error(ls, "unexpected `$' (pragmas are no longer supported)", "$");
    case '-':
      nextc(ls);
      // A comment runs to the end of its line, even after "--[[". The newline stays for the next
      // round to count.
      if (ls->current != '-') return '-';
      while (ls->current != '\n' && ls->current != EOZ) nextc(ls);
      continue;
    case '[':
      ls->buff.clear();
      ls->buff.push_back('[');
      nextc(ls);
      if (ls->current != '[') return '[';
      read_long_string(ls, tok);
      return TK_STRING;
    case '=':
      nextc(ls);
      if (ls->current != '=') return '=';
      nextc(ls);
      return TK_EQ;
    case '<':
      nextc(ls);
      if (ls->current != '=') return '<';
      nextc(ls);
      return TK_LE;
    case '>':
      nextc(ls);
      if (ls->current != '=') return '>';
      nextc(ls);
      return TK_GE;
    case '~':
      nextc(ls);
      if (ls->current != '=') return '~';
      nextc(ls);
      return TK_NE;
    case '"': case '\'':
      ls->buff.clear();
      read_string(ls, ls->current, tok);
      return TK_STRING;
    case '.':
      ls->buff.clear();
      // The dot is kept in case a digit follows, as in ".5".
      ls->buff.push_back('.');
      nextc(ls);
      if (ls->current == '.') {
        nextc(ls);
        if (ls->current == '.') {
          nextc(ls);
          return TK_DOTS;
        }
        return TK_CONCAT;
      }
      if (!isclass(ls, ls->current, C_DIGIT)) return '.';
      read_number(ls, tok);
      return TK_NUMBER;
    case EOZ: return TK_EOS;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      ls->buff.clear();
      read_number(ls, tok);
      return TK_NUMBER;
    default:
      if (isclass(ls, ls->current, C_NAMESTART)) {
        ls->buff.clear();
        const unsigned char *q = ls->p;
        while (q < ls->end && (ls->cclass[*q] & C_NAME)) q++;
        TString *ts;
        // A name that reaches the block's end may continue in the next, so it has to be gathered
        // in buff instead.
        if (q < ls->end) {
          /* the whole name is in the block: its text is the string's */
          ts = luaS_newlstr(ls->L, reinterpret_cast<const char *>(ls->p - 1), (size_t)(q - ls->p + 1));
          // buff borrows the string's text without copying it, so the string must outlive that
          // use. size() does not cover borrowed text.
          ls->buff.name = ts->data();
          ls->p = q;
          nextc(ls);
        } else {
          save_while(ls, C_NAME);
          ts = luaS_newlstr(ls->L, ls->buff.data(), ls->buff.size());
        }
        if (ts->reserved) return FIRST_RESERVED + ts->reserved - 1;
        tok->ts = ts;
        return TK_NAME;
      }
      if (isclass(ls, ls->current, C_CNTRL)) {
        char buff[8];
        std::snprintf(buff, sizeof(buff), "0x%02X", ls->current);
        luaX_error(ls, "invalid control char", buff);
      }
      {
        // The code is at most 255, so it cannot clash with the tokens from FIRST_RESERVED up.
        int c = ls->current;
        nextc(ls);
        return c;
      }
    }
  }
}

void luaX_next(LexState *ls) {
  // Must come before reading: it keeps the line reached so far, before the new token moves
  // linenumber on.
  ls->lastline = ls->linenumber;
  if (ls->haslookahead) {
    ls->t = ls->lookahead;
    ls->haslookahead = false;
  } else {
    ls->t.token = luaX_lex(ls, &ls->t);
  }
}

// There is room for one token only, so luaX_next must take it before another look-ahead.
// Afterwards ls->buff holds the text of the look-ahead token, not of ls->t.
void luaX_lookahead(LexState *ls) {
  ls->lookahead.token = luaX_lex(ls, &ls->lookahead);
  ls->haslookahead = true;
}

/* Precompiled chunks are not loaded: past the signature and the version
   byte, a chunk is one made for another virtual machine. */
void luaX_binarychunk(LexState *ls) {
  static const char signature[] = "\033Lua";
  const int version = 0x40;
  const char *name = ls->source->data();
  if (name[0] == '@') name++;
  char msg[200];
  // The current character must still be the chunk's first byte; it moves on only after a match.
  for (int i = 0; signature[i]; i++, nextc(ls)) {
    if (ls->current == -1) {
      std::snprintf(msg, sizeof(msg), "unexpected end of file in `%.99s'", name);
      luaD_error(ls->L, msg);
    }
    if (ls->current != (unsigned char)signature[i]) {
      std::snprintf(msg, sizeof(msg), "bad signature in `%.99s'", name);
      luaD_error(ls->L, msg);
    }
  }
  // The high four bits are the major version and the low four the minor. A byte of 0x32 reads as
  // 3.2 and is reported as too old, with at least 4.0 expected.
  int v = ls->current;
  if (v == -1)
    std::snprintf(msg, sizeof(msg), "unexpected end of file in `%.99s'", name);
  else if (v != version)
    std::snprintf(msg, sizeof(msg), "`%.99s' too %s: read version %d.%d; expected at %s %d.%d", name,
                  v > version ? "new" : "old", v >> 4, v & 0xF, v > version ? "most" : "least",
                  version >> 4, version & 0xF);
  else
    std::snprintf(msg, sizeof(msg), "virtual machine mismatch in `%.99s'", name);
  luaD_error(ls->L, msg);
}
