/*
 * The kavlo program: one interpreter with the system's script functions
 * and types, the command-line scripts run in order, then an interactive
 * prompt until end of input.
 */
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <readline/readline.h>

#include "lua.h"
#include "lualib.h"
#include "matrix_lua.h"
#include "mempool.h"
#include "mesh_lua.h"
#include "meshgen_lua.h"
#include "model_test.h"
#include "modelmgr.h"
#include "superlu_lua.h"
#include "uses_manager.h"
#include "uses_manager_lua.h"

static model_mgr_t model_mgr;
static uses_manager_t uses_manager;

static const char BANNER[] =
    "KAVLO 3.1\n"
    "Build system: i686-pc-cygwin\n"
    "Build date  : Fri Apr  4 10:59:37  2003\n"
    "Bug reports : bugs@kavlo.dev";

static const char PROMPT[] = "kavlo> ";

/* nel_load(name): loads a netlist and returns it as a mesh object. */
static int lua_netload(lua_State *L)
{
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1))
        lua_error(L, "Invalid argument to 'nel_load'");
    mesh_t mesh =
        meshgen_load(L, uses_manager, lua_tostring(L, 1), model_mgr, meshgen_error_handler);
    if (mesh == NULL)
        lua_error(L, "Error opening file");
    lua_settop(L, 0);
    lua_mesh_create(L, mesh);
    return 1;
}

/* One input line without its terminator, to be released with free, or
 * null at end of input. A terminal gets the line editor; other input is
 * read plainly after the same prompt, so that nothing is echoed back. */
static char *read_line(void)
{
    if (isatty(STDIN_FILENO))
        return readline(PROMPT);
    std::fputs(PROMPT, stdout);
    std::fflush(stdout);
    char *line = NULL;
    size_t size = 0;
    ssize_t len = getline(&line, &size, stdin);
    if (len < 0) {
        std::free(line);
        return NULL;
    }
    if (len > 0 && line[len - 1] == '\n')
        line[len - 1] = '\0';
    return line;
}

int main(int argc, char **argv)
{
    lua_State *L = lua_open(0);
    mempool_t pool = mempool_create(4096);
    model_mgr = model_mgr_init();
    uses_manager = uses_manager_create(pool);
    std::puts(BANNER);
    model_test_register(model_mgr);
    model_mgr_standard_register(model_mgr);
    lua_register(L, "nel_load", lua_netload);
    lua_matrix_register(L);
    lua_superlu_register(L);
    lua_mesh_register(L);
    lua_usesmgrlib(L);
    lua_set_usesmgr(L, uses_manager);
    lua_baselibopen(L);
    lua_mathlibopen(L);
    lua_iolibopen(L);
#ifndef KAVLO_MINIMAL
    lua_strlibopen(L);
#endif
    uses_manager_envpath(uses_manager, "KAVLO_LUA_PATH");

    for (int i = 1; i < argc; ++i)
        lua_dofile(L, argv[i]);

    for (char *line; (line = read_line()) != NULL;) {
        lua_dostring(L, line);
        std::free(line);
    }

    std::putchar('\n');
    lua_close(L);
    model_mgr_destroy(model_mgr);
    mempool_destroy(pool);
    return 0;
}
