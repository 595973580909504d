/*
 * Implements a small element and a small material whose results are easy to predict, plus the
 * fixture that hosts them in tests. Adding a probe turns the mesh's current lists into a probe_t;
 * its vars slot then collects variable numbers, and the displace, R and dR slots use these to
 * address the assemble targets. The vars slot therefore has to run before the other three. Calls
 * to R, dR and destroy are appended to one shared log, so tests can check their order.
 */
#include "probe_model.h"

#include <cstring>
#include <sstream>

// Shared by all meshes in the process; the ProbeMesh constructor clears it, so a test starts with
// an empty log.
std::vector<std::string> probe_log;

namespace {

// Valid because probe_init stores the probe_t itself as the data pointer of its element record.
probe_t *self_of(void *data)
{
    return static_cast<probe_t *>(data);
}

element_t *probe_init(mesh_t mesh, const char *model, model_element_t *table)
{
    /* Instances live in the mesh pool; the vectors are released by destroy. */
    auto *p = new (mempool_get(mesh_pool(mesh), sizeof(probe_t))) probe_t();
    p->element = {table, p};
    // The element is not yet counted while its init runs, so the count plus one is the number it
    // is about to get.
    p->id = mesh_num_elements(mesh) + 1;
    p->model = model;
    p->nodes.resize(mesh_num_param_nodes(mesh));
    mesh_param_get_nodes(mesh, p->nodes.data(), int(p->nodes.size()));
    // The types are one string split at whitespace, so "u v" gives two entries and an empty string
    // gives none.
    if (mesh_param_t *t = mesh_param_byname(mesh, NULL, "types")) {
        std::istringstream in(mesh_param_string(mesh, t));
        for (std::string s; in >> s;)
            p->types.push_back(s);
    }
    p->branch = mesh_param_byname(mesh, NULL, "branch") ? mesh_param_get_int(mesh, NULL, "branch") : 0;
    p->k = mesh_param_byname(mesh, NULL, "k") ? mesh_param_get_number(mesh, NULL, "k") : 1.0;
    // The matrix is stored by columns: row r has its local variable index at data[r] and its
    // prescribed value m entries further on.
    if (mesh_param_t *bc = mesh_param_byname(mesh, NULL, "bc"))
        for (int r = 0; r < bc->val.m.m; ++r)
            p->bc.push_back({int(bc->val.m.data[r]), bc->val.m.data[r + bc->val.m.m]});
    return &p->element;
}

// Runs the destructor to release the vectors and strings the probe owns. The record's own memory
// belongs to the mesh pool and must not be deleted here.
void probe_destroy(void *data)
{
    probe_log.push_back("destroy e" + std::to_string(self_of(data)->id));
    self_of(data)->~probe_t();
}

// Fills the local order that bc indices and R entries refer to: all types of the first node, then
// of the next, then the branches. Nodes 1, 2 with types "u v" give 1u, 1v, 2u, 2v. Clearing first
// allows repeated calls.
void probe_vars(void *data, vars_mgr_t vars)
{
    probe_t *p = self_of(data);
    p->vars.clear();
    for (int node : p->nodes)
        for (const std::string &t : p->types)
            p->vars.push_back(vars_node(vars, node, t.c_str()));
    for (int b = 0; b < p->branch; ++b)
        p->vars.push_back(vars_branch(vars, "l"));
}

void probe_displace(void *data, assemble_matrix_t *target)
{
    probe_t *p = self_of(data);
    // The index i is a position in the probe's own variable list and is translated to a global
    // number here, so it must be smaller than the list's size.
    for (auto [i, value] : p->bc)
        assemble_matrix_add1(target, p->vars[i], value);
}

/* Read a state vector through its target; unserved entries stay -1. */
std::vector<double> local_state(probe_t *p, assemble_matrix_t *target)
{
    std::vector<double> local(p->vars.size(), -1.0);
    if (target)
        assemble_matrix_add(target, p->vars.data(), int(local.size()), local.data());
    return local;
}

void probe_R(void *data, assemble_matrix_t *R,
             assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    probe_t *p = self_of(data);
    probe_log.push_back("R e" + std::to_string(p->id) + (x ? " x" : " x-") +
                        (v ? " v" : " v-") + (a ? " a" : " a-"));
    p->last_x = local_state(p, x);
    std::vector<double> lv = local_state(p, v), la = local_state(p, a);
    std::vector<double> r(p->vars.size());
    // The term i + 1 makes every entry differ even at zero state: with k = 2 and x = 3, entry 1 is
    // 6 + 2 = 8. A null x still enters as -1, whereas a null v or a adds nothing.
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = p->k * p->last_x[i] + double(i + 1) + (v ? lv[i] : 0) + (a ? la[i] : 0);
    assemble_matrix_add(R, p->vars.data(), int(r.size()), r.data());
}

void probe_dR(void *data, assemble_matrix_t *dR,
              double cx, assemble_matrix_t *, double cv, assemble_matrix_t *,
              double ca, assemble_matrix_t *)
{
    probe_t *p = self_of(data);
    std::ostringstream line;
    line << "dR e" << p->id << " " << cx << " " << cv << " " << ca;
    probe_log.push_back(line.str());
    int n = int(p->vars.size());
    std::vector<double> m(size_t(n) * n);
    // The factors 1, 10 and 100 keep the three coefficients apart: cx = 1, cv = 2, ca = 3 with k =
    // 1 give 321 off the diagonal and 642 on it. The matrix is symmetric, so its storage order
    // does not matter.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m[size_t(i) * n + j] = p->k * (cx + 10 * cv + 100 * ca) * (i == j ? 2 : 1);
    assemble_matrix_add(dR, p->vars.data(), n, m.data());
}

struct pmat_t {
    material_t material;
    int id;
    std::vector<mesh_param_t> params;
    material_t *parent;
};

material_t *pmat_init(mesh_t mesh, const char *, model_material_t *table)
{
    auto *m = new (mempool_get(mesh_pool(mesh), sizeof(pmat_t))) pmat_t();
    m->material = {table, m};
    m->id = mesh_num_materials(mesh) + 1;
    // The parameter entries are copied because the mesh empties its list once the material has
    // been added.
    for (int i = 0; i < mesh_num_params(mesh); ++i)
        m->params.push_back(*mesh_param(mesh, i));
    if (mesh_param_t *parent = mesh_param_byname(mesh, NULL, "parent"))
        m->parent = mesh_param_material(mesh, parent);
    return &m->material;
}

void pmat_destroy(void *data)
{
    auto *m = static_cast<pmat_t *>(data);
    probe_log.push_back("destroy m" + std::to_string(m->id));
    m->~pmat_t();
}

// Returns the first match in the material's own list, otherwise asks the parent, which repeats the
// search up the chain. A material without a parent ends it with NULL.
mesh_param_t *pmat_param(void *data, const char *name)
{
    auto *m = static_cast<pmat_t *>(data);
    for (mesh_param_t &p : m->params)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    return m->parent ? material_param(m->parent, name) : NULL;
}

} // namespace

// The tables are local variables, which is enough because the registry copies them. NULL slots are
// skipped by the dispatch functions.
void probe_register(model_mgr_t mgr)
{
    model_element_t probe = {probe_init, probe_destroy, NULL, probe_vars, probe_displace,
                             probe_R, probe_dR, NULL, NULL};
    model_mgr_add_element(mgr, "probe", &probe);
    model_material_t pmat = {pmat_init, pmat_destroy, pmat_param, NULL};
    model_mgr_add_material(mgr, "pmat", &pmat);
}

// Records the message before throwing, so it stays in the vector even when the exception is
// caught. The throw also keeps the reporting function from continuing.
void probe_throw_handler(void *arg, const char *msg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(msg);
    throw probe_failure(msg);
}

ProbeMesh::ProbeMesh(int nodes)
{
    mgr = model_mgr_init();
    probe_register(mgr);
    mesh = mesh_create(mgr);
    mesh_set_handlers(mesh, probe_throw_handler, NULL, &errors);
    for (int i = 0; i < nodes; ++i)
        mesh_add_node(mesh, NULL, i, 0, 0);
    probe_log.clear();
}

ProbeMesh::~ProbeMesh()
{
    // The mesh goes first: destroying it calls the destroy slots through tables that the manager
    // owns.
    mesh_destroy(mesh);
    model_mgr_destroy(mgr);
}

probe_t *add_probe(mesh_t mesh, std::vector<int> nodes, const char *types, int branch,
                   std::vector<std::pair<int, double>> bc, double k)
{
    mesh_params_clear(mesh);
    for (int n : nodes)
        mesh_add_param_node(mesh, n);
    mesh_add_param_string(mesh, "types", types);
    mesh_add_param_number(mesh, "branch", branch);
    mesh_add_param_number(mesh, "k", k);
    // Without conditions no "bc" parameter is added, and probe_init then leaves its list empty.
    // Otherwise the indices fill the first column and the values the second: (0, 5) and (2, 7)
    // become 0, 2, 5, 7.
    if (!bc.empty()) {
        int m = int(bc.size());
        std::vector<double> data(2 * size_t(m));
        for (int r = 0; r < m; ++r) {
            data[r] = bc[r].first;
            data[r + m] = bc[r].second;
        }
        mesh_add_param_matrix(mesh, "bc", m, 2, data.data());
    }
    int id = mesh_add_element(mesh, "probe");
    return static_cast<probe_t *>(mesh_element(mesh, id)->data);
}

void number_vars(mesh_t mesh)
{
    vars_get_vartypes(mesh_vars_mgr(mesh));
    vars_assign(mesh_vars_mgr(mesh));
}
