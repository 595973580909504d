/*
** The string library: lengths, substrings, case, bytes, repetition and
** format here; pattern matching (strfind, gsub) in lualib_strpat.
**
** Positions are 1-based; a negative position counts from the end (-1 is
** the last byte).
*/
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "lauxlib.h"
#include "lualib.h"
#include "lualib_strpat.h"

static int str_len(lua_State *L) {
  size_t l;
  luaL_check_lstr(L, 1, &l);
  lua_pushnumber(L, (double)l);
  return 1;
}

static int str_sub(lua_State *L) {
  size_t l;
  const char *s = luaL_check_lstr(L, 1, &l);
  long start = strpat_posrelat(luaL_check_long(L, 2), l);
  long end = strpat_posrelat(luaL_opt_long(L, 3, -1), l);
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
  long pos = strpat_posrelat(luaL_opt_long(L, 2, 1), l);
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
    {"strbyte", str_byte},   {"format", str_format}, {"strfind", strpat_find},
    {"gsub", strpat_gsub},
};

void lua_strlibopen(lua_State *L) {
  luaL_openl(L, str_funcs);
}
