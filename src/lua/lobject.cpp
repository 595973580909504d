/*
** lobject.cpp: generic operations on values: equality, conversions
** between numbers and strings, chunk ids.
*/
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobject.h"

const TValue luaO_nilobject = {{0}, TNIL, 0};

int luaO_equalObj(const TValue *t1, const TValue *t2) {
  if (ttype(t1) != ttype(t2)) return 0;
  switch (ttype(t1)) {
  case TNUMBER: return nvalue(t1) == nvalue(t2);
  case TNIL: return 1;
  default: return t1->gc == t2->gc; /* strings are interned */
  }
}

/* size of the table for a size hint: the smallest power of 2 above n */
int luaO_redimension(int n) {
  int size = 4;
  while (size <= n) size <<= 1;
  return size;
}

int luaO_str2d(const char *s, size_t len, double *result) {
  /* s is read as a C string (a zero byte ends it: "5\0x" is 5); strtod must
     accept all of it but trailing spaces */
  if (len == 0) return 0;
  char *endptr;
  double res = std::strtod(s, &endptr);
  if (endptr == s) return 0;
  while (std::isspace((unsigned char)*endptr)) endptr++;
  if (*endptr != '\0') return 0;
  *result = res;
  return 1;
}

size_t luaO_num2str(double n, char *out) {
  if (n > -1e15 && n < 1e15 && n == (double)(long long)n && !(n == 0 && std::signbit(n))) {
    /* integers print as with %.16g, without the cost of the general conversion */
    long long v = (long long)n;
    char buff[24];
    char *p = buff + sizeof(buff);
    bool neg = v < 0;
    unsigned long long u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
      *--p = (char)('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) *--p = '-';
    size_t len = buff + sizeof(buff) - p;
    std::memcpy(out, p, len);
    out[len] = '\0';
    return len;
  }
  return (size_t)std::snprintf(out, 32, "%.16g", n);
}

void luaO_chunkid(char *out, const char *source, int bufflen) {
  if (*source == '=') {
    std::snprintf(out, bufflen, "%s", source + 1);
  } else if (*source == '@') {
    source++;
    int l = (int)std::strlen(source);
    int room = bufflen - 13;
    if (l > room) std::snprintf(out, bufflen, "file `...%s'", source + l - room);
    else std::snprintf(out, bufflen, "file `%s'", source);
  } else {
    int room = bufflen - 17;
    const char *nl = std::strchr(source, '\n');
    int l = nl ? (int)(nl - source) : (int)std::strlen(source);
    if (nl != nullptr || l > room) {
      if (l > room) l = room;
      std::snprintf(out, bufflen, "string \"%.*s...\"", l, source);
    } else {
      std::snprintf(out, bufflen, "string \"%s\"", source);
    }
  }
}
