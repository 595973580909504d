/*
 * The sparse tangent and its factorization, on the netlist named by
 * SPARSE_BENCH_NET (default bench/sparse_chain.net, whose size comes from
 * SPARSE_BENCH_N, default 100000 elements).
 *
 *   BM_assemble_csc   assemble_dR_csc at the rest state
 *   BM_element_pass   one pass of the elements' dR into a target that
 *                     keeps nothing: the models' own share of
 *                     BM_assemble_csc
 *   BM_write_floor    the memory floor of BM_assemble_csc: taking fresh
 *                     arrays and writing the tangent's values, row numbers
 *                     and column starts once; BM_assemble_csc should stay
 *                     within 3 times it
 *   BM_factor_solve   linalg_superlu_factor of that tangent and one solve;
 *                     with SPARSE_BENCH_MTX set, of the Matrix Market file
 *                     it names instead (bench/sparse_bench.sh times SciPy's
 *                     splu on the same file against it, which this should
 *                     match: ratio at most 1.0)
 */
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assemble.h"
#include "assemblem_dense.h"
#include "linalg.h"
#include "mesh_lua.h"
#include "meshgen_lua.h"
#include "session.h"
#include "vars.h"

namespace {

/* Every large block on fresh pages, for the assembly and its floor alike:
 * left alone, the allocator raises its threshold for mapping blocks after
 * the first free, and the floor's later rounds then write warm memory at
 * some sizes and fresh memory at others. Not when factoring a Matrix
 * Market file against SciPy, whose process keeps the allocator's own
 * policy, as kavlo's does. */
const int fresh_pages = std::getenv("SPARSE_BENCH_MTX") ? 0 : mallopt(M_MMAP_THRESHOLD, 1 << 20);

/* The mesh of the benchmark's netlist, loaded once. */
struct bench_mesh {
    session_t session = session_create(NULL);
    mesh_t mesh = nullptr;
    bench_mesh()
    {
        const char *net = std::getenv("SPARSE_BENCH_NET");
        std::string path = net ? net : std::string(KAVLO_BENCH_DIR) + "/sparse_chain.net";
        if (std::getenv("SPARSE_BENCH_N") == nullptr)
            setenv("SPARSE_BENCH_N", "100000", 0);
        mesh = meshgen_load(session_lua(session), NULL, path.c_str(), session_models(session),
                            meshgen_error_handler);
        if (mesh == nullptr) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            std::exit(1);
        }
    }
    ~bench_mesh()
    {
        lua_mesh_release(mesh);
        session_destroy(session);
    }
    assemble_csc_t *tangent()
    {
        assembler_t as = mesh_assembler(mesh);
        return assemble_dR_csc(as, 1, assemble_get_displacements(as), 0, NULL, 0, NULL,
                               assemble_get_active(as));
    }
};

bench_mesh &the_mesh()
{
    static bench_mesh m;
    return m;
}

struct csc_free {
    void operator()(assemble_csc_t *A) const { assembler_csc_free(A); }
};
using csc_ptr = std::unique_ptr<assemble_csc_t, csc_free>;

void BM_assemble_csc(benchmark::State &state)
{
    bench_mesh &m = the_mesh();
    for (auto _ : state)
        csc_ptr A(m.tangent());
    csc_ptr A(m.tangent());
    state.counters["nnz"] = A->nnz;
}

void ignore(void *, int *, int, double *) {}

void BM_element_pass(benchmark::State &state)
{
    bench_mesh &m = the_mesh();
    assembler_t as = mesh_assembler(m.mesh);
    int nvars = vars_count(mesh_vars_mgr(m.mesh));
    assemble_matrix_t *x = assembler_dense_getvector(assemble_get_displacements(as), nvars, nvars);
    assemble_matrix_t none = {nullptr, ignore, nullptr};
    for (auto _ : state)
        for (int e = 1, ne = mesh_num_elements(m.mesh); e <= ne; ++e)
            element_dR(mesh_element(m.mesh, e), &none, 1, x, 0, NULL, 0, NULL);
    assembler_matrix_free(x);
}

void BM_write_floor(benchmark::State &state)
{
    csc_ptr A(the_mesh().tangent());
    for (auto _ : state) {
        auto *colptr = static_cast<int *>(std::malloc(sizeof(int) * (A->n + 1)));
        auto *rowind = static_cast<int *>(std::malloc(sizeof(int) * A->nnz));
        auto *values = static_cast<double *>(std::malloc(sizeof(double) * A->nnz));
        for (int j = 0; j <= A->n; ++j)
            colptr[j] = j;
        for (int p = 0; p < A->nnz; ++p) {
            rowind[p] = p;
            values[p] = p;
        }
        benchmark::DoNotOptimize(values[A->nnz / 2] + rowind[A->nnz / 3] + colptr[A->n / 2]);
        std::free(colptr);
        std::free(rowind);
        std::free(values);
    }
}

/* A Matrix Market coordinate file into compressed columns (entries in any
 * order, rows sorted within each column). */
assemble_csc_t *read_mtx(const char *name)
{
    FILE *fp = std::fopen(name, "r");
    if (fp == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", name);
        std::exit(1);
    }
    char line[256];
    do
        if (!std::fgets(line, sizeof line, fp))
            std::exit(1);
    while (line[0] == '%');
    int m, n, nnz;
    std::sscanf(line, "%d %d %d", &m, &n, &nnz);
    std::vector<int> row(nnz), col(nnz);
    std::vector<double> val(nnz);
    for (int k = 0; k < nnz; ++k)
        if (std::fscanf(fp, "%d %d %lf", &row[k], &col[k], &val[k]) != 3)
            std::exit(1);
    std::fclose(fp);
    std::vector<int> order(nnz);
    for (int k = 0; k < nnz; ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return col[a] != col[b] ? col[a] < col[b] : row[a] < row[b];
    });
    auto *A = static_cast<assemble_csc_t *>(std::malloc(sizeof(assemble_csc_t)));
    A->n = n;
    A->nnz = nnz;
    A->colptr = static_cast<int *>(std::calloc(n + 1, sizeof(int)));
    A->rowind = static_cast<int *>(std::malloc(sizeof(int) * std::max(nnz, 1)));
    A->values = static_cast<double *>(std::malloc(sizeof(double) * std::max(nnz, 1)));
    for (int k = 0; k < nnz; ++k) {
        A->rowind[k] = row[order[k]] - 1;
        A->values[k] = val[order[k]];
        ++A->colptr[col[order[k]]];
    }
    for (int j = 0; j < n; ++j)
        A->colptr[j + 1] += A->colptr[j];
    return A;
}

void BM_factor_solve(benchmark::State &state)
{
    const char *mtx = std::getenv("SPARSE_BENCH_MTX");
    csc_ptr A(mtx ? read_mtx(mtx) : the_mesh().tangent());
    std::vector<double> b(A->n);
    for (auto _ : state) {
        int zero = -1;
        superlu_t F = linalg_superlu_factor(A->n, A->nnz, A->colptr, A->rowind, A->values, &zero);
        if (F == nullptr) {
            state.SkipWithError("singular");
            break;
        }
        std::fill(b.begin(), b.end(), 1.0);
        linalg_superlu_solve(F, 1, b.data(), A->n);
        linalg_superlu_free(F);
    }
    state.counters["n"] = A->n;
    state.counters["nnz"] = A->nnz;
}

} // namespace

BENCHMARK(BM_assemble_csc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_element_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_factor_solve)->Unit(benchmark::kMillisecond);
