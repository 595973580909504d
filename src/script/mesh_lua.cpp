#include "mesh_lua.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "assemble.h"
#include "draw_lua.h"
#include "matrix_lua.h"
#include "mesh_sparse_lua.h"
#include "netout_file.h"
#include "script_util.h"
#include "vars.h"

static int lua_mesh_tag;

/* What scripts hold instead of the mesh itself. The record is emptied
 * when the mesh is released and kept until the interpreter closes, so
 * that a stale handle is always safe to read. */
struct mesh_ref {
    mesh_t mesh;
};

/* The records made in one interpreter. Its registry holds a userdata
 * whose "gc" method releases them when the interpreter closes; a mesh
 * still loaded then stays allocated, as scripts release meshes
 * explicitly. */
struct mesh_refs {
    std::vector<std::unique_ptr<mesh_ref>> records;
};
static const char REFS_KEY[] = "KAVLO mesh references";

static std::unordered_map<lua_State *, mesh_refs *> &interpreter_refs()
{
    static std::unordered_map<lua_State *, mesh_refs *> refs;
    return refs;
}

/* The record of every mesh not yet released. */
static std::unordered_map<mesh_t, mesh_ref *> &live_meshes()
{
    static std::unordered_map<mesh_t, mesh_ref *> live;
    return live;
}

static int release_refs(lua_State *L)
{
    auto found = interpreter_refs().find(L);
    /* Another userdata reaches here only when a script copied this
     * method to its tag; it owns nothing. */
    if (found == interpreter_refs().end() || lua_touserdata(L, 1) != found->second)
        return 0;
    for (const auto &ref : found->second->records)
        if (ref->mesh != nullptr)
            live_meshes().erase(ref->mesh);
    delete found->second;
    interpreter_refs().erase(found);
    return 0;
}

/* Made at the interpreter's first mesh, not at start-up: its tag would
 * shift every tag a script makes after the start-up's own. */
static mesh_refs *records_of(lua_State *L)
{
    mesh_refs *&refs = interpreter_refs()[L];
    if (refs == nullptr) {
        refs = new mesh_refs();
        int tag = lua_newtag(L);
        lua_pushcfunction(L, release_refs);
        lua_settagmethod(L, tag, "gc");
        lua_getregistry(L);
        lua_pushstring(L, REFS_KEY);
        lua_pushusertag(L, refs, tag);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return refs;
}

void lua_mesh_pushref(lua_State *L, mesh_t mesh, int tag)
{
    mesh_ref *&ref = live_meshes()[mesh];
    if (ref == nullptr) {
        mesh_refs *refs = records_of(L);
        refs->records.push_back(std::make_unique<mesh_ref>(mesh_ref{mesh}));
        ref = refs->records.back().get();
    }
    lua_pushusertag(L, ref, tag);
}

mesh_t lua_mesh_fromref(lua_State *L, int i)
{
    mesh_ref *ref = (mesh_ref *)lua_touserdata(L, i);
    if (ref == nullptr || ref->mesh == nullptr)
        lua_error(L, "Mesh has been freed");
    return ref->mesh;
}

void lua_mesh_release(mesh_t mesh)
{
    auto found = live_meshes().find(mesh);
    if (found != live_meshes().end()) {
        found->second->mesh = nullptr;
        live_meshes().erase(found);
    }
    mesh_destroy(mesh);
}

int lua_mesh_pcall(lua_State *L, lua_CFunction fn, void *data)
{
    lua_pushuserdata(L, data);
    lua_pushcclosure(L, fn, 1);
    return lua_call(L, 0, 0);
}

void lua_mesh_create(lua_State *L, mesh_t mesh)
{
    lua_mesh_pushref(L, mesh, lua_mesh_tag);
}

mesh_t lua_mesh_get(lua_State *L, int i)
{
    script_check_index(L, i);
    if (lua_tag(L, i) != lua_mesh_tag)
        lua_error(L, "Not a mesh!");
    return lua_mesh_fromref(L, i);
}

/* The mesh a method is bound to, which sits on top of the stack; nargs
 * receives the number of script arguments below it. */
static mesh_t bound_mesh(lua_State *L, int *nargs)
{
    *nargs = lua_gettop(L) - 1;
    return lua_mesh_fromref(L, -1);
}

static mesh_t bound_mesh_noargs(lua_State *L, const char *too_many)
{
    int nargs;
    mesh_t mesh = bound_mesh(L, &nargs);
    if (nargs > 0)
        lua_error(L, too_many);
    return mesh;
}

static int lua_mesh_print(lua_State *L)
{
    mesh_t mesh = bound_mesh_noargs(L, "Too many arguments");
    netout_file(stdout, mesh);
    lua_settop(L, 0);
    return 0;
}

static int lua_mesh_vars(lua_State *L)
{
    mesh_t mesh = bound_mesh_noargs(L, "Too many arguments");
    vars_get_vartypes(mesh_vars_mgr(mesh));
    vars_assign(mesh_vars_mgr(mesh));
    lua_settop(L, 0);
    return 0;
}

static int lua_mesh_bc(lua_State *L)
{
    mesh_t mesh = bound_mesh_noargs(L, "To many arguments");
    assemble_displace(mesh_assembler(mesh));
    lua_settop(L, 0);
    return 0;
}

struct R_job {
    assembler_t assembler;
    double *x;
    lua_matrix_t R, dR;
    int nactive;
};

static int assemble_R_job(lua_State *L)
{
    R_job *job = (R_job *)lua_touserdata(L, -1);
    assemble_R(job->assembler, job->x, NULL, NULL, job->R->data, job->nactive);
    assemble_dR(job->assembler, 1.0, job->x, 0.0, NULL, 0.0, NULL, job->dR->data, job->nactive);
    return 0;
}

static int lua_mesh_R(lua_State *L)
{
    int nargs;
    mesh_t mesh = bound_mesh(L, &nargs);
    int nvars = vars_count(mesh_vars_mgr(mesh));
    int nactive = assemble_get_active(mesh_assembler(mesh));
    if (nargs > 1)
        lua_error(L, "Too many arguments");
    /* Interpreter-owned, so an error below leaves nothing behind. */
    double *x = (double *)lua_newuserdata(L, (size_t)(nvars > 0 ? nvars : 1) * sizeof(double));
    const double *current = assemble_get_displacements(mesh_assembler(mesh));
    for (int k = 0; k < nvars; ++k)
        x[k] = current != NULL ? current[k] : 0.0;
    if (nargs == 1) {
        lua_matrix_t A = lua_matrix_get(L, 1);
        if (A->m > nvars || A->n > 1)
            lua_error(L, "State vector too large");
        for (int k = 0; k < A->m; ++k)
            x[k] = A->data[k];
    }
    /* The tangent is the one that may not fit; R goes if it does not. */
    std::unique_ptr<lua_matrix_struct, void (*)(lua_matrix_t)> R(lua_matrix_alloc(L, nactive, 1),
                                                                 lua_matrix_destroy);
    R_job job = {mesh_assembler(mesh), x, R.get(), lua_matrix_alloc(L, nactive, nactive), nactive};
    if (lua_mesh_pcall(L, assemble_R_job, &job) != 0) {
        lua_matrix_destroy(job.dR);
        lua_error(L, NULL);
    }
    lua_settop(L, 0);
    lua_matrix_push(L, R.release());
    lua_matrix_push(L, job.dR);
    return 2;
}

/* The arguments are taken from the last: an options table (not in the
 * minimal build), a state vector, a name. */
static int lua_mesh_draw(lua_State *L)
{
    mesh_t mesh = lua_mesh_fromref(L, -1);
    lua_pop(L, 1);
    int top = lua_gettop(L);
    int options = 0;
#ifndef KAVLO_MINIMAL
    if (top > 0 && lua_istable(L, top))
        options = top--;
#endif
    lua_matrix_t A = nullptr;
    if (top > 0 && lua_type(L, top) == LUA_TUSERDATA) {
        A = lua_matrix_get(L, top--);
        if (A->m != assemble_get_active(mesh_assembler(mesh)) || A->n != 1)
            lua_error(L, "State vector is wrong size");
    }
    const char *name = nullptr;
    if (top > 0 && lua_isstring(L, top))
        name = lua_tostring(L, top--);
    if (top > 0)
        lua_error(L, "Wrong number of parameters");
#ifdef KAVLO_MINIMAL
    (void)options;
    lua_error(L, name ? "XDR libraries required for Java output\n" : "X libraries not linked\n");
#else
    lua_draw_file(L, mesh, name, A, options);
#endif
    return 0;
}

static int lua_mesh_free(lua_State *L)
{
    lua_mesh_release(bound_mesh_noargs(L, "Too many arguments"));
    lua_settop(L, 0);
    return 0;
}

static int lua_mesh_nvars(lua_State *L)
{
    return script_return_number(L, vars_count(mesh_vars_mgr(lua_mesh_fromref(L, -1))));
}

static int lua_mesh_nactive(lua_State *L)
{
    return script_return_number(L, assemble_get_active(mesh_assembler(lua_mesh_fromref(L, -1))));
}

/* The "gettable" method: the mesh at 1, the key at 2. */
static int lua_mesh_getmethod(lua_State *L)
{
    static const struct {
        const char *name;
        lua_CFunction fn;
        bool value;
    } members[] = {
        {"print", lua_mesh_print, false}, {"vars", lua_mesh_vars, false},
        {"bc", lua_mesh_bc, false}, {"R", lua_mesh_R, false},
        {"R_csc", lua_mesh_R_csc, false}, {"newton", lua_mesh_newton, false},
        {"mmwrite", lua_mesh_mmwrite, false}, {"Rt", lua_mesh_Rt, false},
        {"eigs", lua_mesh_eigs, false}, {"RKM_csc", lua_mesh_RKM_csc, false},
        {"draw", lua_mesh_draw, false}, {"free", lua_mesh_free, false},
        {"nvars", lua_mesh_nvars, true}, {"nactive", lua_mesh_nactive, true},
    };
    if (!lua_isstring(L, 2))
        lua_error(L, "Invalid index");
    const auto *member = std::begin(members);
    while (member != std::end(members) && !script_string_is(L, 2, member->name))
        ++member;
    lua_settop(L, 1);
    lua_mesh_get(L, 1); /* a script may call this method directly, on any value */
    if (member == std::end(members))
        lua_error(L, "Invalid field or method name");
    if (member->value)
        return member->fn(L);
    lua_pushcclosure(L, member->fn, 1);
    return 1;
}

void lua_mesh_register(lua_State *L)
{
    lua_mesh_tag = lua_newtag(L);
    lua_pushcfunction(L, lua_mesh_getmethod);
    lua_settagmethod(L, lua_mesh_tag, "gettable");
}
