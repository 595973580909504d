/*
 * Builds and tears down a complete interpreter with its memory pool, model registry and module
 * search manager. Creation stores the session pointer in the interpreter's registry before it
 * registers the script functions; nel_load later fetches it from there to reach the search manager
 * and the models. The search manager lives in the pool, so the pool must exist before it and
 * outlast its use.
 */
#include "session.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "eigen_lua.h"
#include "kassert.h"
#include "lualib.h"
#include "matrix_lua.h"
#include "mempool.h"
#include "mesh_lua.h"
#include "meshgen_lua.h"
#include "mmwrite_lua.h"
#include "model_standard.h"
#include "model_test.h"
#include "superlu_lua.h"
#include "terminal_lua.h"
#include "uses_manager.h"
#include "uses_manager_lua.h"

struct session_struct {
    lua_State *L;
    mempool_t pool;
    model_mgr_t model_mgr;
    uses_manager_t uses_manager;
};

static const char REGISTRY_KEY[] = "KAVLO session";

static session_t session_of(lua_State *L)
{
    lua_getregistry(L);
    lua_pushstring(L, REGISTRY_KEY);
    lua_rawget(L, -2);
    session_t self = (session_t)lua_touserdata(L, -1);
    // Pops both the value and the registry table, which leaves the caller's arguments where they
    // were.
    lua_pop(L, 2);
    KASSERT(self != NULL);
    return self;
}

/* nel_load(name): loads a netlist and returns it as a mesh object. */
static int lua_netload(lua_State *L)
{
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1))
        lua_error(L, "Invalid argument to 'nel_load'");
    session_t self = session_of(L);
    // The file name stays on the stack during the load, which keeps its string from being
    // collected; the stack is emptied only afterwards.
    mesh_t mesh = meshgen_load(L, self->uses_manager, lua_tostring(L, 1), self->model_mgr,
                               meshgen_error_handler);
    if (mesh == NULL)
        lua_error(L, "Error opening file");
    lua_settop(L, 0);
    lua_mesh_create(L, mesh);
    return 1;
}

/* Where the installed layout puts the script library, from the program's
 * own directory. */
static const char INSTALLED_LIB[] = "/../share/kavlo/lib";

static bool is_directory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The script library that ships with kavlo: beside an installed program,
 * else the source tree's for a program run from its build tree; empty
 * when neither is there. */
static std::string library_dir(void)
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        std::string dir(exe, (size_t)len);
        // For /usr/bin/kavlo this gives /usr/bin/../share/kavlo/lib.
        dir = dir.substr(0, dir.rfind('/')) + INSTALLED_LIB;
        if (is_directory(dir))
            return dir;
    }
    return is_directory(KAVLO_SOURCE_LIB) ? KAVLO_SOURCE_LIB : "";
}

session_t session_create(session_hook_t started)
{
    // malloc leaves the record unset; the four fields are filled below, the pool before the search
    // manager made from it.
    session_t self = (session_t)std::malloc(sizeof(struct session_struct));
    KASSERT(self != NULL);
    lua_State *L = self->L = lua_open(0);
    self->pool = mempool_create(MEMPOOL_SPAN);
    self->model_mgr = model_mgr_init();
    self->uses_manager = uses_manager_create(self->pool);
    if (started != NULL)
        started();
    model_test_register(self->model_mgr);
    model_mgr_standard_register(self->model_mgr);

    lua_getregistry(L);
    lua_pushstring(L, REGISTRY_KEY);
    lua_pushuserdata(L, self);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    lua_register(L, "nel_load", lua_netload);
    lua_matrix_register(L);
    lua_superlu_register(L);
    lua_mmwrite_register(L);
    lua_eigen_register(L);
    lua_mesh_register(L);
    lua_usesmgrlib(L);
    lua_set_usesmgr(L, self->uses_manager);
    lua_baselibopen(L);
    lua_mathlibopen(L);
    lua_iolibopen(L);
#ifndef KAVLO_MINIMAL
    lua_strlibopen(L);
    lua_terminal_register(L);
#endif
    /* Added first, so searched last: after every directory of the
     * environment and of addpath. */
    std::string lib = library_dir();
    // Each added directory goes to the front of the list, so those of the environment, added next,
    // are searched before this one.
    if (!lib.empty())
        uses_manager_addpath(self->uses_manager, lib.c_str());
    uses_manager_envpath(self->uses_manager, "KAVLO_LUA_PATH");
    return self;
}

void session_destroy(session_t self)
{
    // The interpreter goes first, since its registry still points to this session and to the
    // search manager inside the pool.
    lua_close(self->L);
    model_mgr_destroy(self->model_mgr);
    mempool_destroy(self->pool);
    std::free(self);
}

lua_State *session_lua(session_t self)
{
    return self->L;
}

model_mgr_t session_models(session_t self)
{
    return self->model_mgr;
}
