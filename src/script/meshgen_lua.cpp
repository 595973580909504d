#include "meshgen_lua.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mesh_lua.h"
#include "script_util.h"

/* The globals that a load installs and removes: the four netlist
 * functions, then the table of postponed chunks. */
static const char *const netlist_globals[] = {"node", "node_position", "material", "element",
                                              "_postload"};
static const int NETLIST_FUNCTIONS = 4;
static const int NETLIST_GLOBALS = (int)(sizeof netlist_globals / sizeof netlist_globals[0]);

/* A load in progress. Its netlist functions close over `ref`, the mesh's
 * handle record, which no later mesh reuses: a function kept past its
 * load finds no record here and fails. The file's identity tells a
 * netlist that loads itself, under whatever name. */
struct netlist_load {
    const void *ref;
    mesh_t mesh;
    int material_tag;
    std::string name;
    dev_t device;
    ino_t inode;
};

/* Loads in progress, outermost first: a netlist that loads another one
 * gets its own globals back when the inner load is done. */
static std::vector<netlist_load> &loads()
{
    static std::vector<netlist_load> running;
    return running;
}

enum { NAME_BUFFER = 256 };

void meshgen_error_handler(void *arg, const char *msg)
{
    lua_error((lua_State *)arg, msg);
}

/* Checks the call f(p) of a netlist function, pops the mesh upvalue and
 * returns the load that the function belongs to; p stays at index 1. */
static const netlist_load &netlist_call(lua_State *L)
{
    const void *ref = lua_touserdata(L, lua_gettop(L));
    auto load = std::find_if(loads().begin(), loads().end(),
                             [ref](const netlist_load &l) { return l.ref == ref; });
    if (load == loads().end())
        lua_error(L, "Netlist function called outside nel_load");
    if (lua_gettop(L) != 2 || !lua_istable(L, 1))
        lua_error(L, "Incorrect call to mesh routine");
    lua_pop(L, 1);
    return *load;
}

/* Entry k of the table at (positive) index, read raw; 0 when it is not a
 * number. */
static double raw_number(lua_State *L, int table, int k)
{
    lua_rawgeti(L, table, k);
    double d = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return d;
}

/* The raw field "mesh index" of the table at (positive) index, 0 when it
 * is not a number. */
static int raw_mesh_index(lua_State *L, int index)
{
    lua_pushstring(L, "mesh index");
    lua_rawget(L, index);
    int id = lua_type(L, -1) == LUA_TNUMBER ? script_number_to_int(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);
    return id;
}

/* A table value (on top) that is neither a node nor a material becomes a
 * 1 x n matrix parameter. */
static void add_matrix_param(lua_State *L, mesh_t mesh, const char *name)
{
    int t = lua_gettop(L);
    int n = lua_getn(L, t);
    if (n < 0)
        n = 0;
    if (n > INT_MAX / (int)sizeof(double))
        lua_error(L, "Parameter too large");
    /* Interpreter-owned scratch, so a failing netlist leaves nothing behind. */
    double *row = (double *)lua_newuserdata(L, (size_t)(n > 0 ? n : 1) * sizeof(double));
    for (int j = 1; j <= n; ++j)
        row[j - 1] = raw_number(L, t, j);
    mesh_add_param_matrix(mesh, name, 1, n, row);
    lua_settop(L, t);
}

/* Turns the string-keyed entries of the table at 1 into mesh parameters,
 * in traversal order. */
static void convert_params(lua_State *L, mesh_t mesh)
{
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pushvalue(L, -2); /* tested on a copy: the key must stay as it is for lua_next */
        bool named = lua_type(L, -1) == LUA_TSTRING && !lua_isnumber(L, -1);
        lua_pop(L, 1);
        if (named) {
            const char *name = lua_tostring(L, -2);
            if (lua_isnumber(L, -1)) {
                mesh_add_param_number(mesh, name, lua_tonumber(L, -1));
            } else if (lua_istable(L, -1)) {
                lua_pushstring(L, "mesh index");
                lua_rawget(L, -2);
                bool ref = lua_type(L, -1) == LUA_TNUMBER;
                double id = lua_tonumber(L, -1);
                lua_pop(L, 1);
                if (ref)
                    mesh_add_param_number(mesh, name, id);
                else
                    add_matrix_param(L, mesh, name);
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                mesh_add_param_string(mesh, name, lua_tostring(L, -1));
            }
        }
        lua_pop(L, 1);
    }
}

static const char *model_name(mesh_t mesh)
{
    mesh_param_t *model = mesh_param_byname(mesh, NULL, "model");
    return model != NULL && model->tag == MESH_PARAM_STRING ? model->val.s : NULL;
}

static int lua_meshgen_node(lua_State *L)
{
    mesh_t mesh = netlist_call(L).mesh;
    lua_pushstring(L, "name");
    lua_rawget(L, 1);
    const char *name = lua_isstring(L, -1) ? lua_tostring(L, -1) : NULL;
    int id = mesh_add_node(mesh, name, raw_number(L, 1, 1), raw_number(L, 1, 2), raw_number(L, 1, 3));
    return script_return_number(L, id);
}

static int lua_meshgen_node_pos(lua_State *L)
{
    mesh_t mesh = netlist_call(L).mesh;
    double x = raw_number(L, 1, 1), y = raw_number(L, 1, 2), z = raw_number(L, 1, 3);
    int id = raw_mesh_index(L, 1);
    if (id < 1 || id > mesh_num_nodes(mesh))
        lua_error(L, "Node index out of range");
    mesh_node_t *node = mesh_node(mesh, id);
    node->x[0] = x;
    node->x[1] = y;
    node->x[2] = z;
    lua_settop(L, 0);
    return 0;
}

static int lua_meshgen_material(lua_State *L)
{
    const netlist_load &load = netlist_call(L);
    mesh_t mesh = load.mesh;
    int material_tag = load.material_tag;
    mesh_params_clear(mesh);
    convert_params(L, mesh);
    int id = mesh_add_material(mesh, model_name(mesh));
    lua_settop(L, 0);
    lua_newtable(L);
    lua_settag(L, material_tag);
    lua_pushstring(L, "mesh index");
    lua_pushnumber(L, id);
    lua_rawset(L, -3);
    return 1;
}

static int lua_meshgen_element(lua_State *L)
{
    mesh_t mesh = netlist_call(L).mesh;
    mesh_params_clear(mesh);
    convert_params(L, mesh);
    for (int i = 1;; ++i) {
        lua_pushnumber(L, i);
        lua_gettable(L, 1);
        if (lua_isnil(L, -1))
            break;
        if (lua_isnumber(L, -1)) {
            mesh_add_param_node(mesh, script_number_to_int(lua_tonumber(L, -1)));
        } else if (lua_istable(L, -1)) {
            lua_pushstring(L, "mesh index");
            lua_gettable(L, -2);
            if (lua_type(L, -1) == LUA_TNUMBER)
                mesh_add_param_node(mesh, script_number_to_int(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    int id = mesh_add_element(mesh, model_name(mesh));
    return script_return_number(L, id);
}

/* "gettable" of material handles: the handle at 1, the key at 2, the
 * mesh reference on top. */
static int lua_material_gettable(lua_State *L)
{
    mesh_t mesh = lua_mesh_fromref(L, -1);
    lua_pop(L, 1);
    if (!lua_isstring(L, 2))
        lua_error(L, "Invalid index");
    int id = raw_mesh_index(L, 1);
    if (id < 1 || id > mesh_num_materials(mesh))
        lua_error(L, "Invalid material identifier");
    mesh_param_t *param = material_param(mesh_material(mesh, id), lua_tostring(L, 2));
    lua_settop(L, 0);
    if (param == NULL) {
        lua_pushnil(L);
    } else if (param->tag == MESH_PARAM_NUMBER) {
        lua_pushnumber(L, param->val.d);
    } else if (param->tag == MESH_PARAM_STRING) {
        lua_pushstring(L, param->val.s);
    } else if (param->tag == MESH_PARAM_MATRIX) {
        lua_newtable(L);
        int count = param->val.m.m * param->val.m.n;
        for (int k = 0; k < count; ++k) {
            lua_pushnumber(L, param->val.m.data[k]);
            lua_rawseti(L, -2, k + 1);
        }
    } else {
        lua_pushnil(L);
    }
    return 1;
}

/* Stores under name, in the table on top, fn closed over the mesh. */
static void add_mesh_closure(lua_State *L, mesh_t mesh, const char *name, lua_CFunction fn)
{
    lua_pushstring(L, name);
    lua_mesh_pushref(L, mesh, 0);
    lua_pushcclosure(L, fn, 1);
    lua_settable(L, -3);
}

static void clear_field(lua_State *L, const char *name)
{
    lua_pushstring(L, name);
    lua_pushnil(L);
    lua_settable(L, -3);
}

/* Installs the netlist functions and the postponing mechanism in the
 * table on top. */
static void add_netlist_functions(lua_State *L, mesh_t mesh, int material_tag)
{
    add_mesh_closure(L, mesh, "node", lua_meshgen_node);
    lua_dostring(L, "node = function(p) local id=%node(p); p[\"mesh index\"] = id; return p; end");
    add_mesh_closure(L, mesh, "node_position", lua_meshgen_node_pos);
    add_mesh_closure(L, mesh, "material", lua_meshgen_material);
    lua_mesh_pushref(L, mesh, 0);
    lua_pushcclosure(L, lua_material_gettable, 1);
    lua_settagmethod(L, material_tag, "gettable");
    add_mesh_closure(L, mesh, "element", lua_meshgen_element);
    lua_dostring(L, "element = function(p) local id=%element(p); p[\"mesh index\"] = id; return p; end");
    lua_dostring(L, "_postload = {n = 0};function postload(s)   _postload.n = _postload.n + 1;  "
                    "_postload[_postload.n] = s;end");
}

/* Removes them again; the global postload stays defined. */
static void remove_netlist_functions(lua_State *L)
{
    for (int k = 0; k < NETLIST_FUNCTIONS; ++k)
        clear_field(L, netlist_globals[k]);
    lua_dostring(L, "_postload = nil");
}

static void install_netlist_functions(lua_State *L, mesh_t mesh, int material_tag)
{
    lua_getglobals(L);
    add_netlist_functions(L, mesh, material_tag);
    lua_pop(L, 1);
}

static void uninstall_netlist_functions(lua_State *L)
{
    lua_getglobals(L);
    remove_netlist_functions(L);
    lua_pop(L, 1);
}

/* Runs the chunks given to postload, in order; the count is read once,
 * so a chunk postponed by a postponed chunk does not run. */
static void run_postponed(lua_State *L)
{
    lua_getglobal(L, "_postload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int t = lua_gettop(L);
    int count = lua_getn(L, t);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, t, i);
        if (lua_isstring(L, -1))
            lua_dostring(L, lua_tostring(L, -1));
        lua_settop(L, t);
    }
    lua_pop(L, 1);
}

/* Numbering, placing and prescribing of a freshly run netlist. */
static int finish_load(lua_State *L)
{
    mesh_t mesh = (mesh_t)lua_touserdata(L, -1);
    vars_get_vartypes(mesh_vars_mgr(mesh));
    vars_assign(mesh_vars_mgr(mesh));
    for (int i = 1; i <= mesh_num_elements(mesh); ++i)
        element_set_position(mesh_element(mesh, i), mesh);
    assemble_displace(mesh_assembler(mesh));
    return 0;
}

/* Keeps a load on the list while it runs, whatever leaves the scope. */
struct load_scope {
    explicit load_scope(netlist_load load) { loads().push_back(std::move(load)); }
    ~load_scope() { loads().pop_back(); }
    load_scope(const load_scope &) = delete;
    load_scope &operator=(const load_scope &) = delete;
};

/* Raises "Netlist loads itself" with the names from the first load of
 * the file that is being opened again down to this one. */
static void check_recursion(lua_State *L, const char *name, const struct stat &file)
{
    auto first = std::find_if(loads().begin(), loads().end(), [&file](const netlist_load &l) {
        return l.device == file.st_dev && l.inode == file.st_ino;
    });
    if (first == loads().end())
        return;
    std::string chain = "Netlist loads itself: ";
    for (auto l = first; l != loads().end(); ++l)
        chain += l->name + " -> ";
    chain += name;
    lua_error(L, chain.c_str());
}

mesh_t meshgen_load(lua_State *L, uses_manager_t uses_manager, const char *name,
                    model_mgr_t model_mgr, mesh_handler_t error_handler)
{
    char buffer[NAME_BUFFER];
    if (std::strlen(name) >= sizeof buffer)
        return NULL;
    std::memcpy(buffer, name, std::strlen(name) + 1);
    if (uses_manager != NULL && uses_manager_search(uses_manager, buffer, sizeof buffer) == NULL)
        return NULL;
    struct stat file;
    if (uses_manager_access(buffer) != 0 || stat(buffer, &file) != 0)
        return NULL;
    check_recursion(L, name, file);

    mesh_t mesh = mesh_create(model_mgr);
    mesh_set_handlers(mesh, error_handler, NULL, L);
    int base = lua_gettop(L);
    bool nested = !loads().empty();
    if (nested)
        for (int k = 0; k < NETLIST_GLOBALS; ++k)
            lua_getglobal(L, netlist_globals[k]);
    int material_tag = lua_newtag(L);
    lua_mesh_pushref(L, mesh, 0);
    const void *ref = lua_touserdata(L, -1);
    lua_pop(L, 1);
    int status;
    {
        load_scope scope(netlist_load{ref, mesh, material_tag, name, file.st_dev, file.st_ino});
        install_netlist_functions(L, mesh, material_tag);
        status = lua_dofile(L, buffer);
        run_postponed(L);
        uninstall_netlist_functions(L);
    }
    if (nested) {
        lua_settop(L, base + NETLIST_GLOBALS);
        for (int k = NETLIST_GLOBALS - 1; k >= 0; --k)
            lua_setglobal(L, netlist_globals[k]);
    }
    lua_settop(L, base);
    if (status != 0) {
        lua_mesh_release(mesh);
        return NULL;
    }
    if (lua_mesh_pcall(L, finish_load, mesh) != 0) {
        lua_mesh_release(mesh);
        lua_error(L, NULL);
    }
    return mesh;
}
