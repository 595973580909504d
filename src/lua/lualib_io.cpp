/*
** The input/output and system library, and the traceback error handler.
**
** File handles are userdata whose pointer is the C stream: open handles
** carry the handle tag, closed ones the closed-handle tag. The file
** functions are closures whose one upvalue is the library's control
** block; they take it off the stack before looking at their arguments.
*/
#include <ctype.h>
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "lauxlib.h"
#include "luadebug.h"
#include "lualib.h"

enum { INFILE, OUTFILE };
static const char *const filenames[] = {"_INPUT", "_OUTPUT"};

struct IOCtrl {
  int ref[2]; /* locked references to the names "_INPUT" and "_OUTPUT" */
  int iotag; /* tag of open handles */
  int closedtag; /* tag of closed handles */
};

static IOCtrl *getctrl(lua_State *L) { /* pops the upvalue */
  IOCtrl *ctrl = (IOCtrl *)lua_touserdata(L, -1);
  lua_pop(L, 1);
  return ctrl;
}

static int pushresult(lua_State *L, int ok) {
  if (ok) {
    lua_newuserdata(L, 0); /* a fresh non-nil value */
    return 1;
  }
  int err = errno;
  lua_pushnil(L);
  lua_pushstring(L, strerror(err));
  lua_pushnumber(L, err);
  return 3;
}

/* The stream of the handle at idx, NULL if it is no handle. */
static FILE *tofile(lua_State *L, IOCtrl *ctrl, int idx) {
  if (!lua_isuserdata(L, idx)) return NULL;
  int tag = lua_tag(L, idx);
  if (tag == ctrl->closedtag) lua_error(L, "cannot access a closed file");
  return tag == ctrl->iotag ? (FILE *)lua_touserdata(L, idx) : NULL;
}

static FILE *checkfile(lua_State *L, IOCtrl *ctrl, int idx) {
  FILE *f = tofile(L, ctrl, idx);
  if (!f) luaL_argerror(L, idx, "invalid file handle");
  return f;
}

/* Pushes the raw value of _INPUT or _OUTPUT. */
static void getcurrent(lua_State *L, IOCtrl *ctrl, int inout) {
  lua_getglobals(L);
  lua_getref(L, ctrl->ref[inout]);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

static FILE *getfilebyref(lua_State *L, IOCtrl *ctrl, int inout) {
  getcurrent(L, ctrl, inout);
  FILE *f = tofile(L, ctrl, -1);
  if (!f) luaL_verror(L, "global variable `%.10s' is not a file handle", filenames[inout]);
  lua_pop(L, 1);
  return f;
}

static void pushfile(lua_State *L, IOCtrl *ctrl, FILE *f) {
  lua_pushusertag(L, f, ctrl->iotag);
}

static int isstdstream(FILE *f) { return f == stdin || f == stdout || f == stderr; }

/* Closes f (standard streams stay open) and retags its handle. */
static int closefile(lua_State *L, IOCtrl *ctrl, FILE *f) {
  if (isstdstream(f)) return 1;
  pushfile(L, ctrl, f);
  lua_settag(L, ctrl->closedtag);
  lua_pop(L, 1);
  return fclose(f) == 0;
}

/* Pipes are not supported: such a name fails like an unopenable file. */
static FILE *openstream(const char *name, const char *mode) {
  if (name[0] == '|') {
    errno = ENOTSUP;
    return NULL;
  }
  return fopen(name, mode);
}

/* Makes f the current input or output and returns its handle. */
static int setcurrent(lua_State *L, IOCtrl *ctrl, FILE *f, int inout) {
  pushfile(L, ctrl, f);
  lua_pushvalue(L, -1);
  lua_setglobal(L, filenames[inout]);
  return 1;
}

/* readfrom/writeto: no argument closes the current file and restores the
   standard stream; a handle becomes current; a name is opened. */
static int redirect(lua_State *L, int inout, const char *mode) {
  IOCtrl *ctrl = getctrl(L);
  FILE *f;
  if (lua_isnull(L, 1)) {
    getcurrent(L, ctrl, inout);
    FILE *current = tofile(L, ctrl, -1); /* a closed one is an error */
    if (current) closefile(L, ctrl, current);
    lua_pop(L, 1);
    f = inout == INFILE ? stdin : stdout;
  } else if ((f = tofile(L, ctrl, 1)) == NULL) {
    f = openstream(luaL_check_string(L, 1), mode);
    if (!f) return pushresult(L, 0);
  }
  return setcurrent(L, ctrl, f, inout);
}

static int io_readfrom(lua_State *L) { return redirect(L, INFILE, "r"); }
static int io_writeto(lua_State *L) { return redirect(L, OUTFILE, "w"); }

static int io_appendto(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  FILE *f = openstream(luaL_check_string(L, 1), "a");
  if (!f) return pushresult(L, 0);
  return setcurrent(L, ctrl, f, OUTFILE);
}

static int io_openfile(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  /* with two bad arguments, the second is reported */
  const char *mode = luaL_check_string(L, 2);
  FILE *f = openstream(luaL_check_string(L, 1), mode);
  if (!f) return pushresult(L, 0);
  pushfile(L, ctrl, f);
  return 1;
}

static int io_closefile(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  return pushresult(L, closefile(L, ctrl, checkfile(L, ctrl, 1)));
}

/* The "gc" method of open handles. */
static int io_collect(lua_State *L) {
  FILE *f = (FILE *)lua_touserdata(L, 1);
  if (f && !isstdstream(f)) fclose(f);
  return 0;
}

/*
** Readers: each pushes one value and tells whether it succeeded.
*/

static int read_number(lua_State *L, FILE *f) {
  double d;
  if (fscanf(f, "%lf", &d) == 1) {
    lua_pushnumber(L, d);
    return 1;
  }
  lua_pushnil(L);
  return 0;
}

static int read_word(lua_State *L, FILE *f) {
  int c;
  do c = getc(f);
  while (c != EOF && isspace(c));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (c != EOF && !isspace(c)) {
    luaL_putchar(&b, c);
    c = getc(f);
  }
  ungetc(c, f);
  luaL_pushresult(&b);
  return lua_strlen(L, -1) > 0;
}

/* A line read piece by piece with fgets: a zero byte ends its piece, so
   the rest of that piece is lost ("a\0b\nc\n" reads as "ac"). */
static int read_line(lua_State *L, FILE *f) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  int success = 0;
  for (;;) {
    char *p = luaL_prepbuffer(&b);
    if (fgets(p, LUAL_BUFFERSIZE, f) == NULL) break;
    success = 1;
    size_t n = strlen(p);
    if (n > 0 && p[n - 1] == '\n') {
      luaL_addsize(&b, n - 1);
      break;
    }
    luaL_addsize(&b, n);
  }
  luaL_pushresult(&b);
  return success;
}

/* Up to count bytes (all of the rest with count == (size_t)-1). */
static void read_block(lua_State *L, FILE *f, size_t count) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (count > 0) {
    size_t want = count < LUAL_BUFFERSIZE ? count : LUAL_BUFFERSIZE;
    size_t got = fread(luaL_prepbuffer(&b), 1, want, f);
    luaL_addsize(&b, got);
    if (got < want) break;
    if (count != (size_t)-1) count -= got;
  }
  luaL_pushresult(&b);
}

static int read_chars(lua_State *L, FILE *f, double k) {
  /* a negative count asks for more memory than there is */
  if (k <= -1) lua_error(L, "not enough memory to read a file");
  size_t count = k >= 1 ? (k < 1e18 ? (size_t)k : (size_t)-1) : 0;
  read_block(L, f, count);
  return count == 0 || lua_strlen(L, -1) > 0;
}

static int io_read(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  int lastarg = lua_gettop(L);
  int firstarg = 1;
  FILE *f = tofile(L, ctrl, 1);
  if (f)
    firstarg++;
  else
    f = getfilebyref(L, ctrl, INFILE);
  if (firstarg > lastarg) /* no format: one line */
    return read_line(L, f) ? 1 : (lua_pop(L, 1), 0);
  /* room for the results and for a reader's buffer */
  luaL_checkstack(L, lastarg - firstarg + 1 + LUA_MINSTACK, "too many arguments");
  int n;
  for (n = firstarg; n <= lastarg; n++) {
    int success;
    if (lua_isnumber(L, n))
      success = read_chars(L, f, lua_tonumber(L, n));
    else {
      const char *p = luaL_check_string(L, n);
      if (p[0] != '*') lua_error(L, "read patterns are deprecated");
      switch (p[1]) {
      case 'n':
        success = read_number(L, f);
        break;
      case 'l':
        success = read_line(L, f);
        break;
      case 'a':
        read_block(L, f, (size_t)-1);
        success = 1;
        break;
      case 'w':
        success = read_word(L, f);
        break;
      default:
        luaL_argerror(L, n, "invalid format");
        success = 0;
      }
    }
    if (!success) { /* the failed format gives no value */
      lua_pop(L, 1);
      break;
    }
  }
  return n - firstarg;
}

static int io_write(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  int lastarg = lua_gettop(L);
  int arg = 1;
  FILE *f = tofile(L, ctrl, 1);
  if (f)
    arg++;
  else
    f = getfilebyref(L, ctrl, OUTFILE);
  int status = 1;
  for (; arg <= lastarg; arg++) {
    if (lua_type(L, arg) == LUA_TNUMBER) {
      if (status) status = fprintf(f, "%.16g", lua_tonumber(L, arg)) > 0;
    } else {
      size_t l;
      const char *s = luaL_check_lstr(L, arg, &l);
      if (status) status = fwrite(s, 1, l, f) == l;
    }
  }
  if (status) return pushresult(L, 1);
  lua_pushnumber(L, errno);
  return 1;
}

static int io_seek(lua_State *L) {
  static const int mode[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  static const char *const modenames[] = {"set", "cur", "end", NULL};
  IOCtrl *ctrl = getctrl(L);
  FILE *f = checkfile(L, ctrl, 1);
  int op = luaL_findstring(luaL_opt_string(L, 2, "cur"), modenames);
  long offset = luaL_opt_long(L, 3, 0);
  luaL_arg_check(L, op != -1, 2, "invalid mode");
  if (fseek(f, offset, mode[op]) != 0) return pushresult(L, 0);
  lua_pushnumber(L, ftell(f));
  return 1;
}

static int io_flush(lua_State *L) {
  IOCtrl *ctrl = getctrl(L);
  if (lua_isnull(L, 1)) return pushresult(L, fflush(NULL) == 0);
  return pushresult(L, fflush(checkfile(L, ctrl, 1)) == 0);
}

/*
** System functions.
*/

static int io_execute(lua_State *L) {
  lua_pushnumber(L, system(luaL_check_string(L, 1)));
  return 1;
}

static int io_remove(lua_State *L) { return pushresult(L, remove(luaL_check_string(L, 1)) == 0); }

static int io_rename(lua_State *L) {
  const char *to = luaL_check_string(L, 2);
  return pushresult(L, rename(luaL_check_string(L, 1), to) == 0);
}

/* A new empty file with a unique name in the temporary folder (creating
   it is what makes the name safe to use); nil if none can be made. */
static int io_tmpname(lua_State *L) {
  char name[] = P_tmpdir "/lua_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) {
    lua_pushnil(L);
    return 1;
  }
  close(fd);
  lua_pushstring(L, name);
  return 1;
}

static int io_getenv(lua_State *L) {
  const char *value = getenv(luaL_check_string(L, 1));
  if (value)
    lua_pushstring(L, value);
  else
    lua_pushnil(L);
  return 1;
}

static int io_clock(lua_State *L) {
  lua_pushnumber(L, (double)clock() / CLOCKS_PER_SEC);
  return 1;
}

static int io_date(lua_State *L) {
  const char *fmt = luaL_opt_string(L, 1, "%c");
  time_t t = time(NULL);
  struct tm *stm = localtime(&t);
  char b[256];
  if (!stm || strftime(b, sizeof(b), fmt, stm) == 0) lua_error(L, "invalid `date' format");
  lua_pushstring(L, b);
  return 1;
}

static int io_setlocale(lua_State *L) {
  static const int cat[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char *const catnames[] = {"all", "collate", "ctype", "monetary",
                                         "numeric", "time", NULL};
  int op = luaL_findstring(luaL_opt_string(L, 2, "all"), catnames);
  luaL_arg_check(L, op != -1, 2, "invalid option");
  const char *locale = luaL_check_string(L, 1);
  const char *name = setlocale(cat[op], locale);
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

static int io_exit(lua_State *L) {
  exit(luaL_opt_int(L, 1, EXIT_SUCCESS));
  return 0;
}

/* debug(): runs lines from stdin, each as one chunk whatever its length,
   until end of input or a line "cont". */
static int io_debug(lua_State *L) {
  for (;;) {
    fprintf(stderr, "lua_debug> ");
    std::string line;
    int c;
    while ((c = getc(stdin)) != EOF) { /* any bytes, NUL included */
      line += (char)c;
      if (c == '\n') break;
    }
    if (line.empty() || line == "cont\n" || line == "cont") return 0;
    lua_dobuffer(L, line.data(), line.size(), line.c_str());
    lua_settop(L, 0);
  }
}

/*
** The traceback error handler: "error: " + message, then one line per
** active function, with the middle of very deep stacks left out.
*/

enum { LEVELS1 = 11, LEVELS2 = 10 }; /* levels shown before / after "..." */

static void addlevel(luaL_Buffer *b, lua_State *L, int level) {
  lua_Debug ar;
  char buff[160];
  snprintf(buff, sizeof(buff), "%4d:  ", level);
  luaL_addstring(b, buff);
  int named = 0;
  if (lua_getstack(L, level, &ar) && lua_getinfo(L, "Snl", &ar)) {
    const char *namewhat = ar.namewhat ? ar.namewhat : "";
    named = ar.name != NULL && *namewhat != '\0';
    if (!named) {
      if (strcmp(ar.what, "main") == 0)
        snprintf(buff, sizeof(buff), "main of %.70s", ar.short_src);
      else if (strcmp(ar.what, "C") == 0)
        snprintf(buff, sizeof(buff), "%.70s", ar.short_src);
      else
        snprintf(buff, sizeof(buff), "function <%d:%.70s>", ar.linedefined, ar.short_src);
    } else if (strcmp(namewhat, "global") == 0 || strcmp(namewhat, "local") == 0)
      snprintf(buff, sizeof(buff), "function `%.50s'", ar.name);
    else if (strcmp(namewhat, "field") == 0)
      snprintf(buff, sizeof(buff), "method `%.50s'", ar.name);
    else
      snprintf(buff, sizeof(buff), "`%.50s' tag method", ar.name);
    luaL_addstring(b, buff);
    if (ar.currentline > 0) {
      snprintf(buff, sizeof(buff), " at line %d", ar.currentline);
      luaL_addstring(b, buff);
    }
    if (named) {
      snprintf(buff, sizeof(buff), " [%.70s]", ar.short_src);
      luaL_addstring(b, buff);
    }
  }
  luaL_addstring(b, "\n");
}

static int errorfb(lua_State *L) {
  const char *msg = luaL_check_string(L, 1);
  lua_Debug ar;
  int levels = 0; /* level 0 is this handler */
  while (lua_getstack(L, levels + 1, &ar)) levels++;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  luaL_addstring(&b, "error: ");
  luaL_addstring(&b, msg);
  luaL_addstring(&b, "\n");
  if (levels > 0) luaL_addstring(&b, "stack traceback:\n");
  for (int level = 1; level <= levels; level++) {
    if (levels >= LEVELS1 + LEVELS2 + 2 && level == LEVELS1 + 1) {
      luaL_addstring(&b, "       ...\n");
      level = levels - LEVELS2 + 1;
    }
    addlevel(&b, L, level);
  }
  luaL_pushresult(&b);
  lua_getglobal(L, LUA_ALERT);
  if (lua_isfunction(L, -1)) {
    lua_insert(L, -2);
    lua_rawcall(L, 1, 0);
  }
  return 0;
}

static const struct luaL_reg iolib[] = {
    {LUA_ERRORMESSAGE, errorfb}, {"clock", io_clock},   {"date", io_date},
    {"debug", io_debug},         {"execute", io_execute}, {"exit", io_exit},
    {"getenv", io_getenv},       {"remove", io_remove},   {"rename", io_rename},
    {"setlocale", io_setlocale}, {"tmpname", io_tmpname},
};

static const struct luaL_reg iolibtag[] = {
    {"appendto", io_appendto}, {"closefile", io_closefile}, {"flush", io_flush},
    {"openfile", io_openfile}, {"read", io_read},           {"readfrom", io_readfrom},
    {"seek", io_seek},         {"write", io_write},         {"writeto", io_writeto},
};

static void setglobalfile(lua_State *L, IOCtrl *ctrl, const char *name, FILE *f) {
  pushfile(L, ctrl, f);
  lua_setglobal(L, name);
}

void lua_iolibopen(lua_State *L) {
  IOCtrl *ctrl = (IOCtrl *)lua_newuserdata(L, sizeof(IOCtrl));
  ctrl->iotag = lua_newtag(L);
  ctrl->closedtag = lua_newtag(L);
  for (int inout = INFILE; inout <= OUTFILE; inout++) {
    lua_pushstring(L, filenames[inout]);
    ctrl->ref[inout] = lua_ref(L, 1);
  }
  luaL_openl(L, iolib);
  for (const luaL_reg &r : iolibtag) {
    lua_pushvalue(L, -1); /* the control block as upvalue */
    lua_pushcclosure(L, r.func, 1);
    lua_setglobal(L, r.name);
  }
  setglobalfile(L, ctrl, filenames[INFILE], stdin);
  setglobalfile(L, ctrl, filenames[OUTFILE], stdout);
  setglobalfile(L, ctrl, "_STDIN", stdin);
  setglobalfile(L, ctrl, "_STDOUT", stdout);
  setglobalfile(L, ctrl, "_STDERR", stderr);
  lua_pushcfunction(L, io_collect);
  lua_settagmethod(L, ctrl->iotag, "gc");
  lua_pop(L, 1); /* the control block */
}
