/*
** The string library: lengths, substrings, case, bytes, repetition,
** format, and pattern matching (strfind, gsub).
**
** Positions are 1-based; a negative position counts from the end (-1 is
** the last byte). Patterns are C strings (a zero byte ends them; %z stands
** for it), subjects may hold any byte.
*/
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "lauxlib.h"
#include "lualib.h"

/* Turns a relative position into an absolute one (0 for "before the
   start" when a negative position is too large). */
static long posrelat(long pos, size_t len) {
  return pos >= 0 ? pos : (long)len + pos + 1;
}

static int str_len(lua_State *L) {
  size_t l;
  luaL_check_lstr(L, 1, &l);
  lua_pushnumber(L, (double)l);
  return 1;
}

static int str_sub(lua_State *L) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  long start = posrelat(luaL_check_long(L, 2), l);
  long end = posrelat(luaL_opt_long(L, 3, -1), l);
  if (start < 1) start = 1;
  if (end > (long)l) end = (long)l;
  if (start <= end)
    lua_pushlstring(L, s + start - 1, (size_t)(end - start + 1));
  else
    lua_pushlstring(L, "", 0);
  return 1;
}

static int str_case(lua_State *L, int (*convert)(int)) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < l; i++) luaL_putchar(&b, convert((unsigned char)s[i]));
  luaL_pushresult(&b);
  return 1;
}

static int str_lower(lua_State *L) { return str_case(L, tolower); }
static int str_upper(lua_State *L) { return str_case(L, toupper); }

static int str_rep(lua_State *L) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  int n = luaL_check_int(L, 2);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (n-- > 0) luaL_addlstring(&b, s, l);
  luaL_pushresult(&b);
  return 1;
}

static int str_byte(lua_State *L) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  long pos = posrelat(luaL_opt_long(L, 2, 1), l);
  luaL_arg_check(L, 0 < pos && (size_t)pos <= l, 2, "out of range");
  lua_pushnumber(L, (unsigned char)s[pos - 1]);
  return 1;
}

static int str_char(lua_State *L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; i++) {
    int c = luaL_check_int(L, i);
    luaL_arg_check(L, (unsigned char)c == c, i, "invalid value");
    luaL_putchar(&b, (unsigned char)c);
  }
  luaL_pushresult(&b);
  return 1;
}

/*
** Pattern matching. Each pattern item that can match in more than one way
** (?, *, +, -, captures, back references) tries the rest of the pattern
** recursively; single-character items advance in a loop. The recursion is
** bounded so that a huge pattern cannot exhaust the machine stack.
*/

#define MAX_CAPTURES 32
#define MAX_MATCH_DEPTH 2000
#define CAP_UNFINISHED (-1)
#define ESC '%'
#define SPECIALS "^$*+?.([%-"

typedef struct MatchState {
  const char *src_init; /* start of the subject */
  const char *src_end;  /* end ('\0') of the subject */
  lua_State *L;
  int depth; /* nested calls of match */
  int level; /* number of captures, finished or not */
  struct {
    const char *init;
    long len; /* CAP_UNFINISHED while its ')' is still ahead */
  } capture[MAX_CAPTURES];
} MatchState;

static int check_capture(MatchState *ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
    lua_error(ms->L, "invalid capture index");
  return l;
}

static int capture_to_close(MatchState *ms) {
  int level = ms->level;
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
      if (*(p++) == ESC && *p != '\0') p++;
    } while (*p != ']');
    return p + 1;
  default:
    return p;
  }
}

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
  ms->level++;
  const char *res = match(ms, s, p);
  if (res == NULL) ms->level--; /* undo the capture */
  return res;
}

static const char *end_capture(MatchState *ms, const char *s, const char *p) {
  int l = capture_to_close(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char *res = match(ms, s, p);
  if (res == NULL) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

static const char *match_capture(MatchState *ms, const char *s, int l) {
  l = check_capture(ms, l);
  size_t len = (size_t)ms->capture[l].len;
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
  case '+': return m ? max_expand(ms, s + 1, p, ep) : NULL;
  default: return min_expand(ms, s, p, ep);
  }
}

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
      if (p[1] == '\0') return (s == ms->src_end) ? s : NULL;
      break;
    }
    const char *ep = class_end(ms, p);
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
  ms->depth--;
  return res;
}

static void push_onecapture(MatchState *ms, int i) {
  long l = ms->capture[i].len;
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
  ms->src_init = s;
  ms->src_end = s + l;
  ms->depth = 0;
  ms->level = 0;
}

/* First occurrence of s2 in s1 (plain search). */
static const char *mem_find(const char *s1, size_t l1, const char *s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return NULL;
  const char *last = s1 + (l1 - l2);
  for (; s1 <= last; s1++) {
    s1 = (const char *)memchr(s1, *s2, (size_t)(last - s1) + 1);
    if (s1 == NULL) return NULL;
    if (memcmp(s1 + 1, s2 + 1, l2 - 1) == 0) return s1;
  }
  return NULL;
}

/* strfind(s, pattern [, init [, plain]]): any fourth argument asks for a
   plain search. */
static int str_find(lua_State *L) {
  size_t l1, l2;
  const char *s = luaL_check_lstr(L, 1, &l1);
  const char *p = luaL_check_lstr(L, 2, &l2);
  long init = posrelat(luaL_opt_long(L, 3, 1), l1) - 1;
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
  int anchor = (*p == '^');
  if (anchor) p++;
  const char *s1 = s + init;
  do {
    ms.level = 0;
    const char *e = match(&ms, s1, p);
    if (e != NULL) {
      lua_pushnumber(L, (double)(s1 - s + 1));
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
    int n = push_captures(ms);
    lua_rawcall(L, n, 1);
    if (lua_isstring(L, -1))
      luaL_addvalue(b);
    else
      lua_pop(L, 1);
  }
}

static int str_gsub(lua_State *L) {
  size_t srcl;
  const char *src = luaL_check_lstr(L, 1, &srcl);
  const char *p = luaL_check_string(L, 2);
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
    if (e && e > src) /* non-empty match: go on after it */
      src = e;
    else if (src < ms.src_end)
      luaL_putchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushnumber(L, n);
  return 2;
}

/*
** format: the C conversions c d i o u x X e E f g G s, plus %q; "%n$..."
** takes argument n (1..9). Flags, a width and a precision of at most two
** digits each may come before the conversion.
*/

#define MAX_FORMAT 20 /* '%', flags, width, precision, conversion, '\0' */
#define MAX_ITEM 512  /* room for "%99.99f" of the largest double */

static void add_quoted(lua_State *L, luaL_Buffer *b, int arg) {
  size_t l;
  const char *s = luaL_check_lstr(L, arg, &l);
  luaL_putchar(b, '"');
  for (size_t i = 0; i < l; i++) {
    switch (s[i]) {
    case '"':
    case '\\':
    case '\n':
      luaL_putchar(b, '\\');
      luaL_putchar(b, s[i]);
      break;
    case '\0':
      luaL_addlstring(b, "\\000", 4);
      break;
    default:
      luaL_putchar(b, s[i]);
    }
  }
  luaL_putchar(b, '"');
}

/* The conversion "%d" and friends take an int, "%x" and friends an
   unsigned int; out-of-range values wrap as the hardware conversion does. */
static unsigned int to_unsigned(double d) {
  if (d > -9.2e18 && d < 9.2e18) return (unsigned int)(long long)d;
  return 0;
}

/* Scans flags, width and precision; returns the conversion character's
   position and tells whether a precision was given. */
static const char *scan_spec(lua_State *L, const char *p, int *has_precision) {
  const char *start = p;
  while (*p != '\0' && strchr("-+ #0", *p)) p++;
  const char *width = p;
  while (isdigit((unsigned char)*p)) p++;
  long wl = p - width, pl = 0;
  if (*p == '.') {
    const char *prec = ++p;
    while (isdigit((unsigned char)*p)) p++;
    pl = p - prec;
  }
  if (wl > 2 || pl > 2 || p - start > MAX_FORMAT - 3)
    lua_error(L, "invalid format (width or precision too long)");
  *has_precision = pl > 0;
  return p;
}

/* Formats one item (strfrmt just after its '%'); returns what follows it. */
static const char *format_item(lua_State *L, luaL_Buffer *b, const char *strfrmt,
                               int *arg) {
  if (isdigit((unsigned char)*strfrmt) && strfrmt[1] == '$') {
    *arg = *strfrmt - '0';
    strfrmt += 2;
  }
  int n = ++*arg;
  int has_precision;
  const char *conv = scan_spec(L, strfrmt, &has_precision);
  char form[MAX_FORMAT];
  form[0] = '%';
  memcpy(form + 1, strfrmt, (size_t)(conv - strfrmt + 1));
  form[conv - strfrmt + 2] = '\0';
  char buff[MAX_ITEM];
  switch (*conv) {
  case 'c':
  case 'd':
  case 'i':
    snprintf(buff, sizeof(buff), form, luaL_check_int(L, n));
    break;
  case 'o':
  case 'u':
  case 'x':
  case 'X':
    snprintf(buff, sizeof(buff), form, to_unsigned(luaL_check_number(L, n)));
    break;
  case 'e':
  case 'E':
  case 'f':
  case 'g':
  case 'G':
    snprintf(buff, sizeof(buff), form, luaL_check_number(L, n));
    break;
  case 'q':
    add_quoted(L, b, n);
    return conv + 1;
  case 's': {
    size_t l;
    const char *s = luaL_check_lstr(L, n, &l);
    if (!has_precision && l >= 100) { /* too long to format: keep it whole */
      lua_pushvalue(L, n);
      luaL_addvalue(b);
      return conv + 1;
    }
    snprintf(buff, sizeof(buff), form, s);
    break;
  }
  default:
    lua_error(L, "invalid option in `format'");
  }
  luaL_addlstring(b, buff, strlen(buff)); /* "%c" of 0 adds nothing */
  return conv + 1;
}

static int str_format(lua_State *L) {
  int arg = 1;
  const char *strfrmt = luaL_check_string(L, 1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (*strfrmt) {
    if (*strfrmt != '%')
      luaL_putchar(&b, *strfrmt++);
    else if (*++strfrmt == '%')
      luaL_putchar(&b, *strfrmt++);
    else
      strfrmt = format_item(L, &b, strfrmt, &arg);
  }
  luaL_pushresult(&b);
  return 1;
}

static const struct luaL_reg str_funcs[] = {
    {"strlen", str_len},     {"strsub", str_sub},   {"strlower", str_lower},
    {"strupper", str_upper}, {"strchar", str_char}, {"strrep", str_rep},
    {"strbyte", str_byte},   {"format", str_format}, {"strfind", str_find},
    {"gsub", str_gsub},
};

void lua_strlibopen(lua_State *L) {
  luaL_openl(L, str_funcs);
}
