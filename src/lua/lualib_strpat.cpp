/*
** Pattern matching of the string library: strfind and gsub. Each pattern
** item that can match in more than one way (?, *, +, -, captures, back
** references) tries the rest of the pattern recursively; single-character
** items advance in a loop. The recursion is bounded so that a huge pattern
** cannot exhaust the machine stack.
*/
#include "lualib_strpat.h"

#include <ctype.h>
#include <string.h>

#include "lauxlib.h"

// Finds and replaces pattern matches by backtracking. strpat_find and strpat_gsub keep a
// MatchState for the call and try match at successive starts. match_here walks the pattern; its
// helpers call match on the rest, so a non-null result is the end of the whole match and NULL
// sends the caller to its next choice. Captures live in the MatchState, are undone on failure and
// are read after success. strpat_posrelat turns -1 with length 5 into 5, but -7 into -1, so
// callers must check the range.
long strpat_posrelat(long pos, size_t len) {
  return pos >= 0 ? pos : (long)len + pos + 1;
}

#define MAX_CAPTURES 32
#define MAX_MATCH_DEPTH 2000
// No finished capture can have this length, as its end never lies before its start.
#define CAP_UNFINISHED (-1)
#define ESC '%'
// Without one of these characters strfind does a plain search. A lone ')' or ']' is not listed and
// is thus found as ordinary text.
#define SPECIALS "^$*+?.([%-"

typedef struct MatchState {
  const char *src_end;  /* end ('\0') of the subject */
  lua_State *L;
  int depth; /* nested calls of match */
  int level; /* number of captures, finished or not */
  struct {
    const char *init;
    long len; /* CAP_UNFINISHED while its ')' is still ahead */
  } capture[MAX_CAPTURES];
} MatchState;

// Turns a digit character into an index: '1' gives 0, while '0' gives -1 and is an error. A
// capture still open is refused too, as in "(a%1)".
static int check_capture(MatchState *ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
    lua_error(ms->L, "invalid capture index");
  return l;
}

static int capture_to_close(MatchState *ms) {
  int level = ms->level;
  // Going down from the newest makes a ')' close the innermost open capture. In "((a)b)" the first
  // ')' closes index 1, the second skips it and closes index 0.
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == CAP_UNFINISHED) return level;
  lua_error(ms->L, "invalid pattern capture");
  return 0;
}

/* The end of the single-character class that starts at p. */
static const char *class_end(MatchState *ms, const char *p) {
  switch (*p++) {
  case ESC:
    if (*p == '\0') lua_error(ms->L, "malformed pattern (ends with `%')");
    return p + 1;
  case '[':
    if (*p == '^') p++;
    do { /* look for the ']' (a ']' right after '[' or '[^' is a member) */
      if (*p == '\0') lua_error(ms->L, "malformed pattern (missing `]')");
      // Skipping the character after '%' keeps "%]" from ending the set. A closing zero is not
      // skipped, so the next round reports the missing bracket.
      if (*(p++) == ESC && *p != '\0') p++;
    } while (*p != ']');
    return p + 1;
  default:
    return p;
  }
}

// An upper-case class letter inverts the test, so 'D' accepts non-digits. Any other character
// after '%' stands for itself. The ctype calls need c in the range of unsigned char, which is why
// callers cast.
static int match_class(int c, int cl) {
  int res;
  switch (tolower(cl)) {
  case 'a': res = isalpha(c); break;
  case 'c': res = iscntrl(c); break;
  case 'd': res = isdigit(c); break;
  case 'l': res = islower(c); break;
  case 'p': res = ispunct(c); break;
  case 's': res = isspace(c); break;
  case 'u': res = isupper(c); break;
  case 'w': res = isalnum(c); break;
  case 'x': res = isxdigit(c); break;
  case 'z': res = (c == 0); break;
  default: return cl == c;
  }
  return isupper(cl) ? !res : res;
}

/* [set]: p at the '[', ec at the closing ']'. */
static int match_bracket_class(int c, const char *p, const char *ec) {
  int sig = 1;
  if (p[1] == '^') {
    sig = 0;
    p++;
  }
  while (++p < ec) {
    if (*p == ESC) {
      p++;
      if (match_class(c, (unsigned char)*p)) return sig;
    } else if (p[1] == '-' && p + 2 < ec) {
      // A range needs an end before the ']', so in "[a-]" both 'a' and '-' are plain members.
      p += 2;
      if ((unsigned char)p[-2] <= c && c <= (unsigned char)*p) return sig;
    } else if ((unsigned char)*p == c) {
      return sig;
    }
  }
  return !sig;
}

static int single_match(int c, const char *p, const char *ep) {
  switch (*p) {
  case '.': return 1;
  case ESC: return match_class(c, (unsigned char)p[1]);
  case '[': return match_bracket_class(c, p, ep - 1);
  default: return (unsigned char)*p == c;
  }
}

static const char *match(MatchState *ms, const char *s, const char *p);

static const char *match_balance(MatchState *ms, const char *s, const char *p) {
  if (p[0] == '\0' || p[1] == '\0') lua_error(ms->L, "unbalanced pattern");
  if (s >= ms->src_end || *s != *p) return NULL;
  int b = *p, e = p[1], cont = 1;
  while (++s < ms->src_end) {
    // Tested before the opening character, so when both are the same the next one closes. For
    // "%b()" on "(a(b)c)" cont goes 1, 2, 1, 0.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return NULL;
}

static const char *max_expand(MatchState *ms, const char *s, const char *p,
                              const char *ep) {
  // Counts all repetitions first, then gives them back one at a time. For "a*ab" on "aaab" i
  // starts at 3, where the rest fails, and succeeds at 2. It must be signed, as the loop ends at
  // -1.
  long i = 0;
  while (s + i < ms->src_end && single_match((unsigned char)s[i], p, ep)) i++;
  for (; i >= 0; i--) { /* longest first */
    const char *res = match(ms, s + i, ep + 1);
    if (res) return res;
  }
  return NULL;
}

static const char *min_expand(MatchState *ms, const char *s, const char *p,
                              const char *ep) {
  for (;;) {
    // The rest is tried before another character is taken, which gives the shortest repetition:
    // "a-b" on "aab" succeeds at the third try.
    const char *res = match(ms, s, ep + 1);
    if (res) return res;
    if (s < ms->src_end && single_match((unsigned char)*s, p, ep))
      s++;
    else
      return NULL;
  }
}

static const char *start_capture(MatchState *ms, const char *s, const char *p) {
  if (ms->level >= MAX_CAPTURES) lua_error(ms->L, "too many captures");
  ms->capture[ms->level].init = s;
  ms->capture[ms->level].len = CAP_UNFINISHED;
  // Raised before matching the rest, so that nested captures take the following slots.
  ms->level++;
  const char *res = match(ms, s, p);
  if (res == NULL) ms->level--; /* undo the capture */
  return res;
}

static const char *end_capture(MatchState *ms, const char *s, const char *p) {
  int l = capture_to_close(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char *res = match(ms, s, p);
  // Reopened so that another try can close it again: "(a*)a" on "aa" first closes with length 2,
  // fails, then closes with length 1.
  if (res == NULL) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

static const char *match_capture(MatchState *ms, const char *s, int l) {
  l = check_capture(ms, l);
  size_t len = (size_t)ms->capture[l].len;
  // The length is compared first so that memcmp stays inside the subject.
  if ((size_t)(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0)
    return s + len;
  return NULL;
}

/* A single-character item followed by ?, *, + or -; m tells whether it
   matches at s. */
static const char *match_repeat(MatchState *ms, const char *s, const char *p,
                                const char *ep, int m) {
  switch (*ep) {
  case '?': {
    const char *res;
    if (m && (res = match(ms, s + 1, ep + 1)) != NULL) return res;
    return match(ms, s, ep + 1);
  }
  case '*': return max_expand(ms, s, p, ep);
  // One match is required here; the remaining ones are handled as for '*'.
  case '+': return m ? max_expand(ms, s + 1, p, ep) : NULL;
  default: return min_expand(ms, s, p, ep);
  }
}

// A continue goes on with the next pattern item, while a break leaves only the switch and treats p
// as a single-character item.
static const char *match_here(MatchState *ms, const char *s, const char *p) {
  for (;;) {
    switch (*p) {
    case '(': return start_capture(ms, s, p + 1);
    case ')': return end_capture(ms, s, p + 1);
    case '\0': return s; /* end of pattern */
    case ESC:
      if (p[1] == 'b') {
        s = match_balance(ms, s, p + 2);
        if (s == NULL) return NULL;
        p += 4;
        continue;
      }
      if (isdigit((unsigned char)p[1])) {
        s = match_capture(ms, s, (unsigned char)p[1]);
        if (s == NULL) return NULL;
        p += 2;
        continue;
      }
      break;
    case '$':
      // A '$' anywhere but at the end of the pattern is an ordinary character.
      if (p[1] == '\0') return (s == ms->src_end) ? s : NULL;
      break;
    }
    const char *ep = class_end(ms, p);
    // A mismatch, or the end of the subject, is not yet a failure: a following '?', '*' or '-' may
    // match nothing.
    int m = s < ms->src_end && single_match((unsigned char)*s, p, ep);
    if (*ep == '?' || *ep == '*' || *ep == '+' || *ep == '-')
      return match_repeat(ms, s, p, ep, m);
    if (!m) return NULL;
    s++;
    p = ep;
  }
}

static const char *match(MatchState *ms, const char *s, const char *p) {
  if (ms->depth >= MAX_MATCH_DEPTH) lua_error(ms->L, "pattern too complex");
  ms->depth++;
  const char *res = match_here(ms, s, p);
  // An error skips this step, but the next strfind or gsub starts with a new MatchState at depth
  // 0.
  ms->depth--;
  return res;
}

static void push_onecapture(MatchState *ms, int i) {
  long l = ms->capture[i].len;
  // Reached by a pattern such as "(a", which matches to its end with the capture open.
  if (l == CAP_UNFINISHED) lua_error(ms->L, "unfinished capture");
  lua_pushlstring(ms->L, ms->capture[i].init, (size_t)l);
}

static int push_captures(MatchState *ms) {
  luaL_checkstack(ms->L, ms->level, "too many captures");
  for (int i = 0; i < ms->level; i++) push_onecapture(ms, i);
  return ms->level;
}

static void match_init(MatchState *ms, lua_State *L, const char *s, size_t l) {
  ms->L = L;
  ms->src_end = s + l;
  ms->depth = 0;
  ms->level = 0;
}

/* First occurrence of s2 in s1 (plain search). */
static const char *mem_find(const char *s1, size_t l1, const char *s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return NULL;
  const char *last = s1 + (l1 - l2);
  // Only starts that leave room for all of s2 are searched: with lengths 5 and 2 there are four.
  // The step moves past a rejected candidate.
  for (; s1 <= last; s1++) {
    s1 = (const char *)memchr(s1, *s2, (size_t)(last - s1) + 1);
    if (s1 == NULL) return NULL;
    if (memcmp(s1 + 1, s2 + 1, l2 - 1) == 0) return s1;
  }
  return NULL;
}

/* strfind(s, pattern [, init [, plain]]): any fourth argument asks for a
   plain search. */
int strpat_find(lua_State *L) {
  size_t l1, l2;
  const char *s = luaL_check_lstr(L, 1, &l1);
  const char *p = luaL_check_lstr(L, 2, &l2);
  // Now a 0-based offset: with length 5, -1 gives 4. An offset equal to the length is allowed and
  // can still match an empty string.
  long init = strpat_posrelat(luaL_opt_long(L, 3, 1), l1) - 1;
  luaL_arg_check(L, 0 <= init && (size_t)init <= l1, 3, "out of range");
  if (lua_gettop(L) > 3 || strpbrk(p, SPECIALS) == NULL) {
    const char *s2 = mem_find(s + init, l1 - (size_t)init, p, l2);
    if (s2 == NULL) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushnumber(L, (double)(s2 - s + 1));
    lua_pushnumber(L, (double)(s2 - s + (long)l2));
    return 2;
  }
  MatchState ms;
  match_init(&ms, L, s, l1);
  // An anchored pattern is tried once, at init, which need not be the start of the subject.
  int anchor = (*p == '^');
  if (anchor) p++;
  const char *s1 = s + init;
  do {
    ms.level = 0;
    const char *e = match(&ms, s1, p);
    if (e != NULL) {
      lua_pushnumber(L, (double)(s1 - s + 1));
      // e is one past the match, so its 0-based offset equals the 1-based last position. An empty
      // match at the start gives 1 and 0.
      lua_pushnumber(L, (double)(e - s));
      return push_captures(&ms) + 2;
    }
  } while (s1++ < ms.src_end && !anchor);
  lua_pushnil(L);
  return 1;
}

/* Appends the replacement of one match: the string (argument 3) with %1..%9
   standing for captures, or the function's result if it is a string. */
static void add_value(MatchState *ms, luaL_Buffer *b) {
  lua_State *L = ms->L;
  if (lua_isstring(L, 3)) {
    size_t l;
    const char *news = lua_tostring(L, 3);
    l = lua_strlen(L, 3);
    for (size_t i = 0; i < l; i++) {
      if (news[i] != ESC) {
        luaL_putchar(b, news[i]);
        continue;
      }
      i++; /* a '%' at the very end takes the string's closing zero */
      if (!isdigit((unsigned char)news[i])) {
        luaL_putchar(b, news[i]);
      } else {
        push_onecapture(ms, check_capture(ms, (unsigned char)news[i]));
        luaL_addvalue(b);
      }
    }
  } else {
    lua_pushvalue(L, 3);
    // Without captures in the pattern the function is called with no arguments.
    int n = push_captures(ms);
    lua_rawcall(L, n, 1);
    if (lua_isstring(L, -1))
      luaL_addvalue(b);
    else
      lua_pop(L, 1);
  }
}

int strpat_gsub(lua_State *L) {
  size_t srcl;
  const char *src = luaL_check_lstr(L, 1, &srcl);
  const char *p = luaL_check_string(L, 2);
  // The default allows a match at each position and one at the end: an empty pattern matches "abc"
  // four times.
  int max_s = luaL_opt_int(L, 4, (int)srcl + 1);
  luaL_arg_check(L, lua_gettop(L) >= 3 && (lua_isstring(L, 3) || lua_isfunction(L, 3)),
                 3, "string or function expected");
  int anchor = (*p == '^');
  if (anchor) p++;
  MatchState ms;
  match_init(&ms, L, src, srcl);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  int n = 0;
  while (n < max_s) {
    ms.level = 0;
    const char *e = match(&ms, src, p);
    if (e) {
      n++;
      add_value(&ms, &b);
    }
    // After an empty match one character is copied, or the loop would stay in place. Replacing
    // "x*" by "-" in "ab" gives "-a-b-" and the count 3.
    if (e && e > src) /* non-empty match: go on after it */
      src = e;
    else if (src < ms.src_end)
      luaL_putchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  // Keeps what is left when the limit or an anchor ended the loop early; with a limit of 0 that is
  // the whole subject.
  luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushnumber(L, n);
  return 2;
}
