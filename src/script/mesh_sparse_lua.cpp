#include "mesh_sparse_lua.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assemble.h"
#include "kassert.h"
#include "linalg.h"
#include "matrix_lua.h"
#include "mesh_lua.h"
#include "mmwrite_lua.h"
#include "script_util.h"
#include "sparse_lua.h"
#include "superlu_lua.h"
#include "vars.h"

namespace {

struct csc_free {
    void operator()(assemble_csc_t *A) const { assembler_csc_free(A); }
};
using csc_ptr = std::unique_ptr<assemble_csc_t, csc_free>;

struct factor_free {
    void operator()(superlu_t F) const { linalg_superlu_free(F); }
};
using factor_ptr = std::unique_ptr<superlu_struct, factor_free>;

struct matrix_free {
    void operator()(lua_matrix_t A) const { lua_matrix_destroy(A); }
};
using matrix_ptr = std::unique_ptr<lua_matrix_struct, matrix_free>;

/* Where to assemble: full vectors of nvars entries (v and a empty when not
 * given) and the tangent's coefficients cx, cv, ca. */
struct tangent_state {
    std::vector<double> x, v, a;
    double cx = 1, cv = 0, ca = 0;
    double *vel() { return v.empty() ? nullptr : v.data(); }
    double *acc() { return a.empty() ? nullptr : a.data(); }
};

/* Newton's settings, from the options table. */
struct newton_options {
    double tol = 1e-10;
    int maxiter = 50;
    bool damping = true;
};

} // namespace

/* Halving the Newton step stops at this fraction of it, and a step is
 * taken when it lowers the residual norm by this fraction of the decrease
 * the full step promises. */
static const double MIN_STEP = 1.0 / 1024;
static const double SUFFICIENT_DECREASE = 1e-4;

/* The mesh a method is bound to, after checking that the solver is linked. */
static mesh_t solver_mesh(lua_State *L, int *nargs)
{
    if (const char *missing = linalg_superlu_missing())
        lua_error(L, missing);
    *nargs = lua_gettop(L) - 1;
    return lua_mesh_fromref(L, -1);
}

static std::vector<double> current_displacements(mesh_t mesh)
{
    int nvars = vars_count(mesh_vars_mgr(mesh));
    const double *current = assemble_get_displacements(mesh_assembler(mesh));
    std::vector<double> x(nvars, 0.0);
    if (current != NULL)
        std::copy(current, current + nvars, x.begin());
    return x;
}

/* Copies the state vector at index over the leading entries of full. */
static void read_state(lua_State *L, int index, std::vector<double> &full)
{
    lua_matrix_t A = lua_matrix_get(L, index);
    if (A->m > (int)full.size() || A->n > 1)
        lua_error(L, "State vector too large");
    std::copy(A->data, A->data + A->m, full.begin());
}

/* x, v, a, cx, cv, ca from the arguments first to nargs. */
static tangent_state state_args(lua_State *L, mesh_t mesh, int first, int nargs)
{
    if (nargs - first + 1 > 6)
        lua_error(L, "Too many arguments");
    tangent_state s;
    s.x = current_displacements(mesh);
    std::vector<double> *vectors[] = {&s.x, &s.v, &s.a};
    double *coefficients[] = {&s.cx, &s.cv, &s.ca};
    for (int k = 0; first + k <= nargs; ++k) {
        int i = first + k;
        if (lua_isnil(L, i))
            continue;
        if (k < 3) {
            if (k > 0)
                vectors[k]->assign(s.x.size(), 0.0);
            read_state(L, i, *vectors[k]);
        } else {
            if (!lua_isnumber(L, i))
                lua_error(L, "Coefficient must be a number");
            *coefficients[k - 3] = lua_tonumber(L, i);
        }
    }
    return s;
}

/* How a user finds variable k: "n3.rz", "node 3.rz" for a node without a
 * name, or the branch variable's place among its element's. */
static std::string variable_name(mesh_t mesh, int k)
{
    vars_mgr_t mgr = mesh_vars_mgr(mesh);
    std::vector<vars_desc_t> desc(vars_count(mgr));
    vars_lookup(mgr, desc.data());
    const vars_desc_t &d = desc[k];
    if (d.type == 'n') {
        const char *node = mesh_node(mesh, d.parent)->name;
        return (node ? std::string(node) : "node " + std::to_string(d.parent)) + "." + d.name;
    }
    if (d.type == 'b')
        return "branch variable " + std::to_string(d.offset + 1) + " of element " +
               std::to_string(d.parent);
    return "variable " + std::to_string(k);
}

static csc_ptr tangent(mesh_t mesh, tangent_state &s)
{
    assembler_t as = mesh_assembler(mesh);
    return csc_ptr(assemble_dR_csc(as, s.cx, s.x.data(), s.cv, s.vel(), s.ca, s.acc(),
                                   assemble_get_active(as)));
}

/* The factorization of A, or the script error naming its zero pivot. */
static superlu_t factor_or_raise(lua_State *L, mesh_t mesh, const assemble_csc_t *A)
{
    int zero = -1;
    superlu_t F = linalg_superlu_factor(A->n, A->nnz, A->colptr, A->rowind, A->values, &zero);
    if (F == NULL) {
        std::string msg = "Singular tangent: zero pivot in column " + std::to_string(zero + 1) +
                          " (" + variable_name(mesh, zero) +
                          "); a part of the device may be floating, with no anchor to hold it";
        lua_error(L, msg.c_str());
    }
    return F;
}

int lua_mesh_R_csc(lua_State *L)
{
    int nargs;
    mesh_t mesh = solver_mesh(L, &nargs);
    tangent_state s = state_args(L, mesh, 1, nargs);
    int nactive = assemble_get_active(mesh_assembler(mesh));
    matrix_ptr R(lua_matrix_create(nactive, 1));
    assemble_R(mesh_assembler(mesh), s.x.data(), s.vel(), s.acc(), R->data, nactive);
    factor_ptr F(factor_or_raise(L, mesh, tangent(mesh, s).get()));
    lua_settop(L, 0);
    lua_matrix_push(L, R.release());
    lua_superlu_push(L, F.release());
    return 2;
}

int lua_mesh_Rt(lua_State *L)
{
    int nargs = lua_gettop(L) - 1;
    mesh_t mesh = lua_mesh_fromref(L, -1);
    tangent_state s = state_args(L, mesh, 1, nargs);
    assembler_t as = mesh_assembler(mesh);
    int nactive = assemble_get_active(as);
    matrix_ptr R(lua_matrix_create(nactive, 1)), T(lua_matrix_create(nactive, nactive));
    assemble_R(as, s.x.data(), s.vel(), s.acc(), R->data, nactive);
    assemble_dR(as, s.cx, s.x.data(), s.cv, s.vel(), s.ca, s.acc(), T->data, nactive);
    lua_settop(L, 0);
    lua_matrix_push(L, R.release());
    lua_matrix_push(L, T.release());
    return 2;
}

/* A -= B, where B's entries are a subset of A's: a tangent without the
 * coefficients that add A's other entries. */
static void subtract(assemble_csc_t *A, const assemble_csc_t *B)
{
    for (int j = 0; j < B->n; ++j) {
        const int *first = A->rowind + A->colptr[j], *last = A->rowind + A->colptr[j + 1];
        for (int p = B->colptr[j]; p < B->colptr[j + 1]; ++p) {
            const int *at = std::lower_bound(first, last, B->rowind[p]);
            KASSERT(at != last && *at == B->rowind[p]);
            A->values[at - A->rowind] -= B->values[p];
        }
    }
}

/* M = dR/da at s's state: the tangents with ca = 1 and ca = 0, both with
 * cx = cv = 0, subtracted. Leaves s's coefficients at those of K. */
static csc_ptr mass(mesh_t mesh, tangent_state &s)
{
    s.cx = s.cv = 0;
    s.ca = 1;
    csc_ptr M(tangent(mesh, s));
    s.ca = 0;
    subtract(M.get(), tangent(mesh, s).get());
    s.cx = 1;
    return M;
}

int lua_mesh_RKM_csc(lua_State *L)
{
    int nargs = lua_gettop(L) - 1;
    mesh_t mesh = lua_mesh_fromref(L, -1);
    if (nargs > 3)
        lua_error(L, "Too many arguments");
    tangent_state s = state_args(L, mesh, 1, nargs);
    int nactive = assemble_get_active(mesh_assembler(mesh));
    matrix_ptr R(lua_matrix_create(nactive, 1));
    assemble_R(mesh_assembler(mesh), s.x.data(), s.vel(), s.acc(), R->data, nactive);
    csc_ptr M = mass(mesh, s), K = tangent(mesh, s);
    lua_settop(L, 0);
    lua_matrix_push(L, R.release());
    lua_sparse_push(L, K.release());
    lua_sparse_push(L, M.release());
    return 3;
}

int lua_mesh_eigs(lua_State *L)
{
    int nargs;
    mesh_t mesh = solver_mesh(L, &nargs);
    if (const char *missing = linalg_arpack_missing())
        lua_error(L, missing);
    if (nargs < 1 || nargs > 3)
        lua_error(L, "Wrong number of arguments");
    int nactive = assemble_get_active(mesh_assembler(mesh));
    int k = lua_isnumber(L, 1) ? script_number_to_int(lua_tonumber(L, 1)) : 0;
    if (k < 1 || k >= nactive)
        lua_error(L, "Number of modes must be at least 1 and below the number of active "
                     "variables");
    double sigma = 0;
    if (nargs >= 2 && !lua_isnil(L, 2)) {
        if (!lua_isnumber(L, 2))
            lua_error(L, "Shift must be a number");
        sigma = lua_tonumber(L, 2);
    }
    tangent_state s;
    s.x = current_displacements(mesh);
    if (nargs == 3 && !lua_isnil(L, 3))
        read_state(L, 3, s.x);
    s.ca = -sigma;
    factor_ptr F(factor_or_raise(L, mesh, tangent(mesh, s).get()));
    csc_ptr M = mass(mesh, s);
    linalg_csc mass = {M->n, M->colptr, M->rowind, M->values};
    matrix_ptr lambda(lua_matrix_create(k, 1)), Z(lua_matrix_create(nactive, k));
    if (const char *failed = linalg_arpack_eigs(F.get(), &mass, sigma, k, lambda->data, Z->data))
        lua_error(L, failed);
    lua_settop(L, 0);
    lua_matrix_push(L, lambda.release());
    lua_matrix_push(L, Z.release());
    return 2;
}

int lua_mesh_mmwrite(lua_State *L)
{
    int nargs = lua_gettop(L) - 1;
    mesh_t mesh = lua_mesh_fromref(L, -1);
    if (nargs < 1 || lua_type(L, 1) != LUA_TSTRING)
        lua_error(L, "File name must be a string");
    tangent_state s = state_args(L, mesh, 2, nargs);
    lua_mmwrite_csc(L, lua_tostring(L, 1), tangent(mesh, s).get());
    lua_settop(L, 0);
    return 0;
}

static newton_options options_at(lua_State *L, int index)
{
    newton_options opt;
    if (lua_isnil(L, index))
        return opt;
    if (!lua_istable(L, index))
        lua_error(L, "Newton options must be a table");
    for (const char *name : {"tol", "maxiter", "damping"}) {
        lua_pushstring(L, name);
        lua_gettable(L, index);
        if (!lua_isnil(L, -1)) {
            if (!lua_isnumber(L, -1))
                lua_error(L, "Newton options must be numbers");
            double value = lua_tonumber(L, -1);
            if (name[0] == 't')
                opt.tol = value;
            else if (name[0] == 'm')
                opt.maxiter = script_number_to_int(value);
            else
                opt.damping = value != 0;
        }
        lua_pop(L, 1);
    }
    return opt;
}

/* ||R(x)|| over the active variables, leaving R in r. */
static double residual(mesh_t mesh, std::vector<double> &x, std::vector<double> &r)
{
    assemble_R(mesh_assembler(mesh), x.data(), NULL, NULL, r.data(), (int)r.size());
    double sum = 0;
    for (double e : r)
        sum += e * e;
    return std::sqrt(sum);
}

/* A relative residual the way people write it: 3.2e-4, 1.5e0. */
static std::string short_number(double d)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.1e", d);
    char *e = std::strchr(text, 'e');
    if (e == NULL)
        return text;
    std::string out(text, e + 1);
    const char *p = e + 1;
    if (*p == '-')
        out += *p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0' && p[1] != '\0')
        ++p;
    return out + p;
}

/* One Newton update of x and r, with backtracking on ||R|| when damping;
 * returns the new residual norm. */
static double newton_update(lua_State *L, mesh_t mesh, const newton_options &opt,
                            std::vector<double> &x, std::vector<double> &r, double rnorm)
{
    csc_ptr A(assemble_dR_csc(mesh_assembler(mesh), 1, x.data(), 0, NULL, 0, NULL, int(r.size())));
    factor_ptr F(factor_or_raise(L, mesh, A.get()));
    A.reset();
    std::vector<double> dx(r.size());
    for (size_t k = 0; k < r.size(); ++k)
        dx[k] = -r[k];
    linalg_superlu_solve(F.get(), 1, dx.data(), (int)dx.size());
    F.reset();

    std::vector<double> trial(x), rt(r.size());
    for (double t = 1;; t /= 2) {
        for (size_t k = 0; k < dx.size(); ++k)
            trial[k] = x[k] + t * dx[k];
        double tnorm = residual(mesh, trial, rt);
        if (!opt.damping || tnorm <= (1 - SUFFICIENT_DECREASE * t) * rnorm || t <= MIN_STEP) {
            x.swap(trial);
            r.swap(rt);
            return tnorm;
        }
    }
}

static void push_info(lua_State *L, int iterations, double residual)
{
    lua_newtable(L);
    lua_pushstring(L, "iterations");
    lua_pushnumber(L, iterations);
    lua_settable(L, -3);
    lua_pushstring(L, "residual");
    lua_pushnumber(L, residual);
    lua_settable(L, -3);
    lua_pushstring(L, "converged");
    lua_pushnumber(L, 1);
    lua_settable(L, -3);
}

/* The residual is measured against the larger of its norms at the current
 * displacements (the load) and at the start, so that a start at the
 * solution counts as converged and an unloaded device has a scale. */
int lua_mesh_newton(lua_State *L)
{
    int nargs;
    mesh_t mesh = solver_mesh(L, &nargs);
    if (nargs > 2)
        lua_error(L, "Too many arguments");
    newton_options opt = nargs >= 2 ? options_at(L, 2) : newton_options{};
    int nactive = assemble_get_active(mesh_assembler(mesh));
    std::vector<double> x = current_displacements(mesh), r(nactive);
    double scale = residual(mesh, x, r);
    if (nargs >= 1 && !lua_isnil(L, 1))
        read_state(L, 1, x);
    double rnorm = residual(mesh, x, r);
    scale = std::max(scale, rnorm);
    int iterations = 0;
    for (; rnorm > opt.tol * scale && iterations < opt.maxiter; ++iterations)
        rnorm = newton_update(L, mesh, opt, x, r, rnorm);
    double relative = scale > 0 ? rnorm / scale : 0;
    if (rnorm > opt.tol * scale) {
        std::string msg = "Newton iteration did not converge: " + std::to_string(iterations) +
                          " iterations, residual " + short_number(relative);
        lua_error(L, msg.c_str());
    }
    matrix_ptr X(lua_matrix_create(nactive, 1));
    std::copy(x.begin(), x.begin() + nactive, X->data);
    lua_settop(L, 0);
    lua_matrix_push(L, X.release());
    push_info(L, iterations, relative);
    return 2;
}
