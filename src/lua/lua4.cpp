/*
** lua4: the stand-alone interpreter. Runs each file named on the command
** line in order ("-" is standard input); without arguments it runs
** standard input. The first chunk that fails ends the program with
** status 1; the error has already been reported by the error handler.
*/
#include <stdio.h>
#include <stdlib.h>

#include "lua.h"
#include "lualib.h"

/* Runs one file (NULL: standard input); returns 0 on success. */
static int run(lua_State *L, const char *name) {
  int status = lua_dofile(L, name);
  lua_settop(L, 0);
  switch (status) {
  case 0:
    return 0;
  case LUA_ERRFILE:
    fprintf(stderr, "lua: cannot execute file ");
    perror(name ? name : "(stdin)");
    break;
  case LUA_ERRMEM:
    fprintf(stderr, "lua: memory allocation error\n");
    break;
  case LUA_ERRERR:
    fprintf(stderr, "lua: error in error message\n");
    break;
  default: /* run-time and syntax errors were shown by _ERRORMESSAGE */
    break;
  }
  return 1;
}

int main(int argc, char *argv[]) {
  lua_State *L = lua_open(0);
  if (L == NULL) {
    fprintf(stderr, "lua: memory allocation error\n");
    return EXIT_FAILURE;
  }
  lua_baselibopen(L);
  lua_iolibopen(L);
  lua_mathlibopen(L);
  int status = 0;
  if (argc < 2)
    status = run(L, NULL);
  else
    for (int i = 1; i < argc && status == 0; i++)
      status = run(L, argv[i][0] == '-' && argv[i][1] == '\0' ? NULL : argv[i]);
  lua_close(L);
  return status;
}
