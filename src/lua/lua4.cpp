/*
** lua4: the stand-alone interpreter. Arguments are handled left to right:
**   name      run the file (the first failing chunk ends the program with
**             status 1; its error was reported by the error handler)
**   -         run standard input
**   a=b       set global a to the string b
**   -e stat   run the string stat
**   -f name   run the file with the global arg = {[0]=name, following
**             arguments...; n=count}; the rest of the line is its arguments
**   -i, -q    interactive, with or without a prompt
**   -c        close the state at exit (it always is)
**   -v        print the version line
**   -sNUM     stack size (only as the first option)
** Without arguments it is interactive on a terminal and runs standard input
** otherwise. The global function getargs() returns the whole command line.
*/
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "lua.h"
#include "lualib.h"

static int cmd_argc;
static char **cmd_argv;

static void usage(void) {
  fputs("usage: lua4 [-sNUM] [option | a=b | file]...\n"
        "  -        run standard input\n"
        "  -c       close the state at exit\n"
        "  -e stat  run the string stat\n"
        "  -f file  run file with the remaining arguments in the global arg\n"
        "  -i       interactive, with a prompt\n"
        "  -q       interactive, without a prompt\n"
        "  -sNUM    stack size (must be the first option)\n"
        "  -v       print the version\n"
        "  a=b      set the global a to the string b\n"
        "  file     run file\n",
        stderr);
}

/* Reports what the error handler leaves unsaid; returns 0 on success. */
static int report(int status) {
  if (status == LUA_ERRMEM)
    fprintf(stderr, "lua: memory allocation error\n");
  else if (status == LUA_ERRERR)
    fprintf(stderr, "lua: error in error message\n");
  return status != 0;
}

/* Runs one file (NULL: standard input); returns 0 on success. */
static int run_file(lua_State *L, const char *name) {
  int status = lua_dofile(L, name);
  lua_settop(L, 0);
  if (status == LUA_ERRFILE) {
    fprintf(stderr, "lua: cannot execute file ");
    perror(name ? name : "(stdin)");
    return 1;
  }
  return report(status);
}

static int run_string(lua_State *L, const char *s) {
  int status = lua_dostring(L, s);
  lua_settop(L, 0);
  if (report(status) == 0) return 0;
  fprintf(stderr, "lua: error running argument `%.99s'\n", s);
  return 1;
}

/* Pushes {[0]=argv[first], argv[first+1], ...; n=count}. */
static void push_args(lua_State *L, int first) {
  lua_newtable(L);
  for (int i = first; i < cmd_argc; i++) {
    lua_pushstring(L, cmd_argv[i]);
    lua_rawseti(L, -2, i - first);
  }
  lua_pushstring(L, "n");
  lua_pushnumber(L, cmd_argc - first - 1);
  lua_rawset(L, -3);
}

static int getargs(lua_State *L) {
  push_args(L, 0);
  return 1;
}

static void set_global_string(lua_State *L, const char *assignment) {
  const char *eq = strchr(assignment, '=');
  lua_pushstring(L, eq + 1);
  lua_setglobal(L, std::string(assignment, eq).c_str());
}

/* Each input line is one chunk; a line ending in a backslash goes on with
   the next line. */
static void run_line(lua_State *L, const std::string &chunk) {
  lua_dobuffer(L, chunk.data(), chunk.size(), chunk.c_str());
  lua_settop(L, 0);
}

/* Returns 1 when standard input fails before its end (a line too long to
   hold), else 0. */
static int interactive(lua_State *L, int prompt) {
  std::string chunk;
  char *line = NULL;
  size_t capacity = 0;
  for (;;) {
    if (prompt && chunk.empty()) {
      lua_getglobal(L, "_PROMPT");
      fputs(lua_isstring(L, -1) ? lua_tostring(L, -1) : "> ", stdout);
      lua_pop(L, 1);
      fflush(stdout);
    }
    ssize_t len = getline(&line, &capacity, stdin); /* any bytes, NUL included */
    if (len < 0) break;
    try {
      chunk.append(line, (size_t)len);
    } catch (std::bad_alloc &) {
      errno = ENOMEM;
      break;
    }
    if (chunk.back() == '\n') chunk.pop_back(); /* the chunk (and its name) ends before it */
    if (!chunk.empty() && chunk.back() == '\\') {
      chunk.back() = '\n';
      continue;
    }
    run_line(L, chunk);
    chunk.clear();
  }
  free(line);
  if (!feof(stdin)) {
    perror("lua: cannot read standard input");
    return 1;
  }
  if (!chunk.empty()) run_line(L, chunk); /* a continued line at end of input */
  fputs("\n", stdout);
  return 0;
}

static void print_version(void) { printf("%s  %s\n", LUA_VERSION, LUA_COPYRIGHT); }

/* Handles the arguments from index first; returns the exit status. */
static int run_args(lua_State *L, int first) {
  if (first >= cmd_argc) {
    if (!isatty(fileno(stdin))) return run_file(L, NULL);
    print_version();
    return interactive(L, 1);
  }
  for (int i = first; i < cmd_argc; i++) {
    const char *a = cmd_argv[i];
    int status = 0;
    if (a[0] != '-') {
      status = strchr(a, '=') ? (set_global_string(L, a), 0) : run_file(L, a);
    } else if (a[1] == '\0') {
      status = run_file(L, NULL);
    } else if (a[2] != '\0' && a[1] != 's') {
      usage();
      return 1;
    } else {
      switch (a[1]) {
      case 'c':
        break;
      case 'e':
        if (++i >= cmd_argc) {
          usage();
          return 1;
        }
        status = run_string(L, cmd_argv[i]);
        break;
      case 'f':
        if (++i >= cmd_argc) {
          usage();
          return 1;
        }
        push_args(L, i);
        lua_setglobal(L, "arg");
        return run_file(L, cmd_argv[i]);
      case 'i':
      case 'q':
        status = interactive(L, a[1] == 'i');
        break;
      case 's':
        fprintf(stderr, "lua: stack size (`-s') must be the first option\n");
        return 1;
      case 'v':
        print_version();
        break;
      default:
        usage();
        return 1;
      }
    }
    if (status) return status;
  }
  return 0;
}

int main(int argc, char *argv[]) {
  cmd_argc = argc;
  cmd_argv = argv;
  int stacksize = 0;
  int first = 1;
  if (argc > 1 && strncmp(argv[1], "-s", 2) == 0) {
    const char *num = argv[1] + 2;
    char *end;
    long n = strtol(num, &end, 10);
    if (!isdigit((unsigned char)*num) || *end != '\0' || n <= 0) {
      fprintf(stderr, "lua: invalid stack size ('%.20s')\n", num);
      return EXIT_FAILURE;
    }
    if (n > LUA_MAXSTACKSIZE) { /* strtol saturates: no overflow here */
      fprintf(stderr, "lua: stack size too large ('%.20s', limit=%d)\n", num, LUA_MAXSTACKSIZE);
      return EXIT_FAILURE;
    }
    stacksize = (int)n;
    first = 2;
  }
  lua_State *L = lua_open(stacksize);
  if (L == NULL) {
    fprintf(stderr, "lua: memory allocation error\n");
    return EXIT_FAILURE;
  }
  lua_baselibopen(L);
  lua_iolibopen(L);
  lua_strlibopen(L);
  lua_mathlibopen(L);
  lua_dblibopen(L);
  lua_register(L, "getargs", getargs);
  int status = run_args(L, first);
  lua_close(L);
  return status;
}
