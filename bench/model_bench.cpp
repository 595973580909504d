/*
 * Assembly of R and dR over a chain of N two-node elements with the
 * planar variables x, y, rz on every node; every odd element prescribes
 * its first node, so about half of the variables are fixed.
 *
 * Yardsticks: BM_zero is one memset of the n x n array that BM_dR fills
 * (n = active variables); BM_dR should stay within twice BM_zero, and the
 * time per element of BM_R (and of BM_dR less BM_zero) should not depend
 * on N. BM_dR_elements is the element pass of BM_dR alone.
 */
#include "assemblem_dense.h"
#include "mesh.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// One element's own data, kept in the mesh's pool. vars holds x, y, rz of the first node at 0 to 2
// and of the second at 3 to 5, the same order as the rows and columns of stiffness.
struct chain_t {
    element_t element;
    int nodes[2];
    int fix;
    int vars[6];
};

/* A fixed symmetric local stiffness, stored by columns. */
double stiffness[36];

element_t *chain_init(mesh_t mesh, const char *, model_element_t *table)
{
    auto *c = static_cast<chain_t *>(mempool_cget(mesh_pool(mesh), sizeof(chain_t)));
    // The second member points back to this struct; the other callbacks receive it as their data
    // argument.
    c->element = {table, c};
    mesh_param_get_nodes(mesh, c->nodes, 2);
    c->fix = mesh_param_get_int(mesh, NULL, "fix");
    return &c->element;
}

void chain_vars(void *data, vars_mgr_t vars)
{
    auto *c = static_cast<chain_t *>(data);
    static const char *const types[] = {"x", "y", "rz"};
    for (int n = 0; n < 2; ++n)
        for (int t = 0; t < 3; ++t)
            c->vars[3 * n + t] = vars_node(vars, c->nodes[n], types[t]);
}

// Only the first three indices are passed, so a fixing element prescribes zero for its first node
// and leaves the second to its neighbour.
void chain_displace(void *data, assemble_matrix_t *bc)
{
    auto *c = static_cast<chain_t *>(data);
    double zero[3] = {0, 0, 0};
    if (c->fix)
        assemble_matrix_add(bc, c->vars, 3, zero);
}

void chain_R(void *data, assemble_matrix_t *R, assemble_matrix_t *x,
             assemble_matrix_t *, assemble_matrix_t *)
{
    auto *c = static_cast<chain_t *>(data);
    double lx[6], r[6] = {0, 0, 0, 0, 0, 0};
    // Here the call reads instead of adding: it fills lx, which has no value before, with the
    // element's six entries of x.
    assemble_matrix_add(x, c->vars, 6, lx);
    // Computes stiffness times lx column by column: the outer loop picks column i, scaled by
    // lx[i], so the matrix is read in storage order.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            r[j] += stiffness[6 * i + j] * lx[i];
    assemble_matrix_add(R, c->vars, 6, r);
}

// The element is linear, so its tangent is the constant stiffness scaled by cx and needs no state.
// That is why BM_dR_elements can pass NULL for x.
void chain_dR(void *data, assemble_matrix_t *dR, double cx, assemble_matrix_t *,
              double, assemble_matrix_t *, double, assemble_matrix_t *)
{
    auto *c = static_cast<chain_t *>(data);
    double k[36];
    for (int i = 0; i < 36; ++i)
        k[i] = cx * stiffness[i];
    assemble_matrix_add(dR, c->vars, 6, k);
}

struct chain_mesh {
    model_mgr_t mgr;
    mesh_t mesh;
    int n;
    std::vector<double> x;

    explicit chain_mesh(int elements)
    {
        // The entry depends on i + j off the diagonal, which makes the matrix symmetric: (0,1) and
        // (1,0) are both 0.5.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                stiffness[6 * i + j] = i == j ? 2.0 : 1.0 / (1 + i + j);
        mgr = model_mgr_init();
        model_element_t chain{};
        chain.init = chain_init;
        chain.vars = chain_vars;
        chain.displace = chain_displace;
        chain.R = chain_R;
        chain.dR = chain_dR;
        model_mgr_add_element(mgr, "chain", &chain);
        mesh = mesh_create(mgr);
        for (int i = 0; i <= elements; ++i)
            mesh_add_node(mesh, NULL, i, 0, 0);
        // Parameters go in before mesh_add_element because chain_init reads them. Element e joins
        // nodes e and e + 1, hence one node more than elements. With 1000 elements there are 3003
        // variables, 1500 of them fixed at the 500 odd nodes up to 999, leaving 1503 active.
        for (int e = 1; e <= elements; ++e) {
            mesh_add_param_node(mesh, e);
            mesh_add_param_node(mesh, e + 1);
            mesh_add_param_number(mesh, "fix", e % 2);
            mesh_add_element(mesh, "chain");
        }
        // The order matters: variables need their indices before chain_displace can prescribe any,
        // and the active count is read after that.
        vars_get_vartypes(mesh_vars_mgr(mesh));
        vars_assign(mesh_vars_mgr(mesh));
        assemble_displace(mesh_assembler(mesh));
        n = assemble_get_active(mesh_assembler(mesh));
        int nvars = vars_count(mesh_vars_mgr(mesh));
        x.assign(assemble_get_displacements(mesh_assembler(mesh)),
                 assemble_get_displacements(mesh_assembler(mesh)) + nvars);
        // Only the first n entries, the active ones, are overwritten; those from n on keep the
        // prescribed displacements copied above.
        for (int k = 0; k < n; ++k)
            x[k] = 1e-3 * k;
    }
    ~chain_mesh()
    {
        // The mesh goes before the model manager it was created with. The elements need no release
        // of their own, as they live in the mesh's pool.
        mesh_destroy(mesh);
        model_mgr_destroy(mgr);
    }
};

void set_counters(benchmark::State &state, const chain_mesh &m)
{
    state.counters["active"] = m.n;
    state.counters["elements"] = double(state.range(0));
    // Inverting the rate gives time per element: 50 microseconds per iteration over 1000 elements
    // shows as 50 nanoseconds.
    state.counters["per_element"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void BM_zero(benchmark::State &state)
{
    chain_mesh m(int(state.range(0)));
    // The product is formed in size_t. Filling with ones also touches the pages before timing
    // starts, here and in BM_dR.
    std::vector<double> dR(size_t(m.n) * m.n, 1.0);
    for (auto _ : state) {
        std::memset(dR.data(), 0, sizeof(double) * dR.size());
        benchmark::DoNotOptimize(dR.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, m);
}

void BM_dR(benchmark::State &state)
{
    chain_mesh m(int(state.range(0)));
    std::vector<double> dR(size_t(m.n) * m.n, 1.0);
    for (auto _ : state) {
        assemble_dR(mesh_assembler(m.mesh), 1, m.x.data(), 0, NULL, 0, NULL, dR.data(), m.n);
        benchmark::DoNotOptimize(dR.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, m);
}

/* The element pass of BM_dR alone, without the zeroing before it. */
void BM_dR_elements(benchmark::State &state)
{
    chain_mesh m(int(state.range(0)));
    std::vector<double> dR(size_t(m.n) * m.n, 0.0);
    // The wrapper is made once, outside the timing. The array is not cleared between iterations,
    // so contributions pile up; only the time is of interest.
    assemble_matrix_t *target = assembler_dense_matrix(dR.data(), m.n, m.n);
    for (auto _ : state) {
        for (int e = 1; e <= mesh_num_elements(m.mesh); ++e)
            element_dR(mesh_element(m.mesh, e), target, 1, NULL, 0, NULL, 0, NULL);
        benchmark::DoNotOptimize(dR.data());
        benchmark::ClobberMemory();
    }
    assembler_matrix_free(target);
    set_counters(state, m);
}

void BM_R(benchmark::State &state)
{
    chain_mesh m(int(state.range(0)));
    std::vector<double> R(m.n, 1.0);
    for (auto _ : state) {
        assemble_R(mesh_assembler(m.mesh), m.x.data(), NULL, NULL, R.data(), m.n);
        benchmark::DoNotOptimize(R.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, m);
}

} // namespace

// With 4000 elements n is 6003, so each dense array takes about 288 MB, against 18 MB with 1000.
BENCHMARK(BM_zero)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dR)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dR_elements)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_R)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
