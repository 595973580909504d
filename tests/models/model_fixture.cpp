/*
 * Builds small meshes through the C mesh API and evaluates them numerically for the tests.
 * Parameter and node calls queue data on the mesh, and element() or material() closes the
 * statement they belong to. finish() then numbers the variables, places the elements and applies
 * prescribed displacements, so it must run before active(), R(), dR() or static_solution().
 * Vectors of active size are widened by full() to the length the assembler works on, and
 * dense_solve() takes the matrix in the column order that dR() fills.
 */
#include "model_fixture.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "assemble.h"
#include "model_standard.h"
#include "model_test.h"
#include "netout_file.h"
#include "vars.h"

// Throws from inside the mesh call that reported the error, so that call does not return and the
// rest of the statement is abandoned.
static void throwing_handler(void *, const char *msg)
{
    throw mesh_failure(msg);
}

test_mesh::test_mesh()
{
    // The manager comes first because the mesh is created from it, and the models are registered
    // before a statement can name one.
    mgr = model_mgr_init();
    model_test_register(mgr);
    model_mgr_standard_register(mgr);
    mesh = mesh_create(mgr);
    mesh_set_handlers(mesh, throwing_handler, nullptr, nullptr);
}

test_mesh::~test_mesh()
{
    // The mesh was created from the manager, so it goes first.
    mesh_destroy(mesh);
    model_mgr_destroy(mgr);
}

int test_mesh::node(double x, double y, double z, const char *name)
{
    return mesh_add_node(mesh, name, x, y, z);
}

test_mesh &test_mesh::num(const char *name, double d)
{
    mesh_add_param_number(mesh, name, d);
    return *this;
}

test_mesh &test_mesh::str(const char *name, const char *s)
{
    mesh_add_param_string(mesh, name, s);
    return *this;
}

test_mesh &test_mesh::mat(const char *name, int m, int n, std::initializer_list<double> data)
{
    std::vector<double> d(data);
    mesh_add_param_matrix(mesh, name, m, n, d.data());
    return *this;
}

test_mesh &test_mesh::nodes(std::initializer_list<int> ids)
{
    for (int id : ids)
        mesh_add_param_node(mesh, id);
    return *this;
}

int test_mesh::element(const char *model)
{
    mesh_add_param_string(mesh, "model", model);
    return mesh_add_element(mesh, model);
}

int test_mesh::material(const char *model)
{
    // A null model leaves the parameter out, so the material is anonymous and holds just numbers
    // for elements to refer to.
    if (model)
        mesh_add_param_string(mesh, "model", model);
    return mesh_add_material(mesh, model);
}

void test_mesh::finish()
{
    vars_get_vartypes(mesh_vars_mgr(mesh));
    vars_assign(mesh_vars_mgr(mesh));
    // Element identifiers start at 1, hence the inclusive upper bound.
    for (int i = 1; i <= mesh_num_elements(mesh); ++i)
        element_set_position(mesh_element(mesh, i), mesh);
    assemble_displace(mesh_assembler(mesh));
}

int test_mesh::active() const
{
    return assemble_get_active(mesh_assembler(mesh));
}

int test_mesh::var(int node, const char *name) const
{
    return vars_lookup_node(mesh_vars_mgr(mesh), node, name);
}

std::vector<double> test_mesh::full(const std::vector<double> &x) const
{
    assembler_t as = mesh_assembler(mesh);
    double *d = assemble_get_displacements(as);
    // Starting from the assembler's displacements keeps the prescribed values in the entries x
    // does not cover. With 6 variables and an x of 5, entry 5 keeps its stored value.
    std::vector<double> u(d, d + vars_count(mesh_vars_mgr(mesh)));
    for (size_t i = 0; i < x.size() && i < u.size(); ++i)
        u[i] = x[i];
    return u;
}

std::vector<double> test_mesh::R(const std::vector<double> &x,
                                 const std::vector<double> *v,
                                 const std::vector<double> *a)
{
    std::vector<double> u = full(x);
    std::vector<double> vv = v ? *v : std::vector<double>();
    std::vector<double> aa = a ? *a : std::vector<double>();
    std::vector<double> r(active());
    assemble_R(mesh_assembler(mesh), u.data(), v ? vv.data() : nullptr,
               a ? aa.data() : nullptr, r.data(), active());
    return r;
}

std::vector<double> test_mesh::dR(const std::vector<double> &x,
                                  double cx, double cv, double ca)
{
    std::vector<double> u = full(x);
    // Sized active by active and passed with active() as the leading dimension, so entry (i, j) is
    // at j * active() + i.
    std::vector<double> K((size_t) active() * active());
    assemble_dR(mesh_assembler(mesh), cx, u.data(), cv, nullptr, ca, nullptr,
                K.data(), active());
    return K;
}

std::string test_mesh::dump()
{
    FILE *fp = std::tmpfile();
    netout_file(fp, mesh);
    std::string text;
    std::rewind(fp);
    // c is an int so that EOF stays distinct from the byte 255.
    for (int c; (c = std::fgetc(fp)) != EOF;)
        text += (char) c;
    std::fclose(fp);
    return text;
}

std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b)
{
    size_t n = b.size();
    // Column order: with n = 3, at(1, 2) is A[7]. Both arguments are copies, so elimination may
    // overwrite them.
    auto at = [&](size_t i, size_t j) -> double & { return A[j * n + i]; };
    for (size_t k = 0; k < n; ++k) {
        // Takes the largest entry on or below the diagonal as pivot, which also avoids dividing by
        // a zero diagonal when a lower row has a nonzero entry. A must be nonsingular.
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(at(i, k)) > std::fabs(at(p, k)))
                p = i;
        if (p != k) {
            for (size_t j = 0; j < n; ++j)
                std::swap(at(k, j), at(p, j));
            std::swap(b[k], b[p]);
        }
        for (size_t i = k + 1; i < n; ++i) {
            // f is taken before the loop, whose first step overwrites at(i, k).
            double f = at(i, k) / at(k, k);
            for (size_t j = k; j < n; ++j)
                at(i, j) -= f * at(k, j);
            b[i] -= f * b[k];
        }
    }
    std::vector<double> u(n);
    // Testing before decrementing lets the unsigned k reach 0 and stop without wrapping.
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; ++j)
            s -= at(k, j) * u[j];
        u[k] = s / at(k, k);
    }
    return u;
}

std::vector<double> static_solution(test_mesh &m)
{
    // At zero active displacement the residual still contains the effect of prescribed
    // displacements, because full() keeps them.
    std::vector<double> r = m.R(m.zero());
    for (double &ri : r)
        ri = -ri;
    return dense_solve(m.dR(m.zero(), 1), r);
}
