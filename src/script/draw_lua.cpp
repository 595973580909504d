/*
 * Checks the arguments of a draw call, completes the state vector and passes both to
 * netdraw_file_write. The checks rely on lua_error not returning, so the code after each one takes
 * its condition as met. Options are read before the file is written, so a bad option leaves no
 * drawing behind. The vector is held by the Lua stack, which is therefore emptied only after the
 * write.
 */
#include "draw_lua.h"

#include <cstring>
#include <string>

#include "assemble.h"
#include "netdraw_file.h"
#include "script_util.h"
#include "vars.h"

// Shown in the error for an unknown option; keep it in step with the branches of read_option.
static const char KNOWN_OPTIONS[] = "scale, title, view";

/* The view option: a table of three numbers, not all zero. */
static void read_view(lua_State *L, int t, double *view)
{
    double len2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, t, i + 1);
        if (!lua_isnumber(L, -1))
            lua_error(L, "Draw option view must be a table of three numbers");
        view[i] = lua_tonumber(L, -1);
        len2 += view[i] * view[i];
        lua_pop(L, 1);
    }
    // Written as a negation so that a NaN component is refused too, since NaN > 0 is false.
    if (!(len2 > 0.0))
        lua_error(L, "Draw option view must not be zero");
}

static bool key_is(lua_State *L, int key, const char *name)
{
    // The type test comes first, so a number key, as in a plain list, matches no name and ends as
    // an unknown option.
    return lua_type(L, key) == LUA_TSTRING && script_string_is(L, key, name);
}

/* Reads the pair on top of the stack (key at -2, value at -1). */
static void read_option(lua_State *L, netdraw_svg_options_t *opt)
{
    // An absolute index, which stays right while read_view pushes entries on the stack.
    int value = lua_gettop(L);
    if (key_is(L, value - 1, "view")) {
        if (!lua_istable(L, value))
            lua_error(L, "Draw option view must be a table of three numbers");
        read_view(L, value, opt->view);
    } else if (key_is(L, value - 1, "scale")) {
        // A script cannot pass 0 to ask for the automatic scale; it leaves the option out and the
        // default stays.
        if (!lua_isnumber(L, value) || !(lua_tonumber(L, value) > 0.0))
            lua_error(L, "Draw option scale must be a positive number");
        opt->scale = lua_tonumber(L, value);
    } else if (key_is(L, value - 1, "title")) {
        if (!lua_isstring(L, value))
            lua_error(L, "Draw option title must be a string");
        opt->title = lua_tostring(L, value);
    } else {
        std::string msg = std::string("Unknown draw option; the options are ") + KNOWN_OPTIONS;
        lua_error(L, msg.c_str());
    }
}

/* The options table at index t; strings stay valid while it is on the stack. */
static netdraw_svg_options_t read_options(lua_State *L, int t, const char *name)
{
    netdraw_svg_options_t opt = netdraw_svg_defaults();
    // The file name heads the picture unless a title option replaces it.
    opt.title = name;
    if (t == 0)
        return opt;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        read_option(L, &opt);
        // Pops the value only; lua_next needs the key to find the next pair.
        lua_pop(L, 1);
    }
    return opt;
}

/* The whole state: the current displacements with A over the active
 * variables; interpreter-owned, so an error leaves nothing behind. */
static double *full_state(lua_State *L, mesh_t mesh, lua_matrix_t A)
{
    if (A == nullptr)
        return nullptr;
    int nvars = vars_count(mesh_vars_mgr(mesh));
    // Room for at least one double, so a mesh without variables still yields a non-null state,
    // distinct from the null that means undeformed.
    double *x = (double *)lua_newuserdata(L, (size_t)(nvars > 0 ? nvars : 1) * sizeof(double));
    const double *current = assemble_get_displacements(mesh_assembler(mesh));
    // A covers the first A->m variables. With 4 rows and 6 variables, x[0] to x[3] come from A and
    // x[4], x[5] from the current displacements, or are 0 if there are none.
    for (int k = 0; k < nvars; ++k)
        x[k] = k < A->m ? A->data[k] : current != nullptr ? current[k] : 0.0;
    return x;
}

void lua_draw_file(lua_State *L, mesh_t mesh, const char *name, lua_matrix_t A, int options)
{
    if (name == nullptr) {
        std::string msg = std::string("No window display is built in; draw to a file (") +
                          netdraw_file_extensions + ")";
        lua_error(L, msg.c_str());
    }
    if (!netdraw_file_known(name)) {
        std::string msg = std::string("Unknown drawing format: ") + name +
                          " (known extensions: " + netdraw_file_extensions + ")";
        lua_error(L, msg.c_str());
    }
    netdraw_svg_options_t opt = read_options(L, options, name);
    int err = netdraw_file_write(name, mesh, full_state(L, mesh, A), &opt);
    if (err != 0) {
        std::string msg = std::string("Cannot write ") + name + ": " + std::strerror(err);
        lua_error(L, msg.c_str());
    }
    lua_settop(L, 0);
}
