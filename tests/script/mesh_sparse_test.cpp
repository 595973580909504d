/* The compressed-column tangent against the dense one, on the shipped
 * example netlists and on one netlist holding every standard model, at a
 * state with displacements, velocities and accelerations, for several
 * weightings of the three derivatives. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "assemble.h"
#include "lua_test_support.h"
#include "lualib.h"
#include "mempool.h"
#include "meshgen_lua.h"
#include "model_standard.h"
#include "model_test.h"
#include "uses_manager.h"
#include "uses_manager_lua.h"
#include "vars.h"

namespace fs = std::filesystem;

namespace {

/* Every standard model, with a prescribed displacement among them. */
const char ALL_MODELS[] = R"(
poly = material{density = 2300, Youngsmodulus = 165e9, Poisson = 0.3, w = 2e-6, h = 2e-6,
                viscosity = 1.8e-5, fluid = 2e-6, permittivity = 8.854e-12}
a = node{0, 0; name = "a"}
b = node{20e-6, 0; name = "b"}
c = node{40e-6, 0; name = "c"}
d = node{40e-6, -2e-6; name = "d"}
e = node{20e-6, 30e-6, 5e-6; name = "e"}
element{a; model = "anchor", l = 5e-6, w = 5e-6, h = 2e-6}
element{d; model = "anchor", l = 5e-6, w = 5e-6, h = 2e-6}
element{a, b; model = "beam2d", material = poly}
element{b, c; model = "constraint2d"}
element{b; model = "rigid"}
element{d, c; model = "gap2d", material = poly, l = 20e-6, V = 5}
element{b, e; model = "beam3d", material = poly}
element{e; model = "displace", z = 1e-7}
element{c; model = "force", x = 1e-6, y = -2e-6}
)";

// Holds what a netlist load needs. Members are initialized in the order declared, so pool must
// stay ahead of uses, which is created from it. The static current lets load, a plain C function
// called by the interpreter, reach the fixture.
struct SparseTangent : testing::Test {
    TestInterpreter t;
    mempool_t pool = mempool_create(4096);
    uses_manager_t uses = uses_manager_create(pool);
    model_mgr_t mgr = model_mgr_init();
    mesh_t mesh = nullptr;
    std::string name;
    static SparseTangent *current;

    SparseTangent()
    {
        current = this;
        model_test_register(mgr);
        model_mgr_standard_register(mgr);
        const char *source = std::getenv("KAVLO_SOURCE_DIR");
        uses_manager_addpath(uses, (fs::path(source ? source : ".") / "lib").c_str());
        // The test interpreter opens no libraries itself, so the base and math functions are added
        // here for the netlists.
        lua_baselibopen(t.L);
        lua_mathlibopen(t.L);
        lua_usesmgrlib(t.L);
        lua_set_usesmgr(t.L, uses);
    }
    ~SparseTangent() override
    {
        // expect_same_tangents resets mesh after destroying it, so one is left here only when an
        // assertion made that function return early. It goes before the model manager it was
        // loaded with.
        if (mesh)
            mesh_destroy(mesh);
        model_mgr_destroy(mgr);
        mempool_destroy(pool);
    }
    static int load(lua_State *L)
    {
        current->mesh = meshgen_load(L, current->uses, current->name.c_str(), current->mgr,
                                     meshgen_error_handler);
        return 0;
    }
};
SparseTangent *SparseTangent::current;

/* The tangents of the mesh loaded from path, dense and expanded from
 * compressed columns, agree entry for entry. */
void expect_same_tangents(SparseTangent &f, const std::string &path)
{
    SCOPED_TRACE(path);
    f.name = path;
    ASSERT_EQ(f.t.run(SparseTangent::load), "");
    // A load can fail without raising an error, giving a null mesh, so an empty message alone does
    // not prove success.
    ASSERT_NE(f.mesh, nullptr);
    assembler_t as = mesh_assembler(f.mesh);
    // n counts the active variables, which size the tangent; the state vectors have all nvars
    // entries.
    int nvars = vars_count(mesh_vars_mgr(f.mesh)), n = assemble_get_active(as);
    ASSERT_GT(n, 0);
    // The fixed seed gives the same state on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> small(-1e-8, 1e-8);
    std::vector<double> x(assemble_get_displacements(as), assemble_get_displacements(as) + nvars);
    std::vector<double> v(nvars), a(nvars);
    // Entries from n on keep the displacements the mesh was loaded with, and zero velocity and
    // acceleration.
    for (int k = 0; k < n; ++k)
        x[k] = small(random), v[k] = small(random), a[k] = small(random);
    // The first three weightings isolate one derivative each, so a mismatch points to its source;
    // the last mixes all three.
    for (auto [cx, cv, ca] : {std::tuple{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0},
                              {0.7, -1.3, 2.1e5}}) {
        SCOPED_TRACE(testing::Message() << cx << " " << cv << " " << ca);
        std::vector<double> dense(size_t(n) * n);
        assemble_dR(as, cx, x.data(), cv, v.data(), ca, a.data(), dense.data(), n);
        assemble_csc_t *A = assemble_dR_csc(as, cx, x.data(), cv, v.data(), ca, a.data(), n);
        std::vector<double> sparse(size_t(n) * n, 0.0);
        // Entry p of column j goes to j * n + rowind[p]. Adding instead of assigning sums entries
        // that repeat a row within a column.
        for (int j = 0; j < n; ++j)
            for (int p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
                sparse[size_t(j) * n + A->rowind[p]] += A->values[p];
        EXPECT_EQ(A->n, n);
        // The comparison has no tolerance, so both assemblies must reach equal sums, not merely
        // close ones.
        EXPECT_EQ(sparse, dense);
        assembler_csc_free(A);
    }
    mesh_destroy(f.mesh);
    f.mesh = nullptr;
}

TEST_F(SparseTangent, EqualsDenseOnExamplesAndEveryModel)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("kavlo_sparse_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the netlist is fully written
    // before it is loaded.
    std::ofstream(dir / "all_models.net") << ALL_MODELS;
    const char *source = std::getenv("KAVLO_SOURCE_DIR");
    fs::path examples = fs::path(source ? source : ".") / "examples";
    for (const char *example : {"cantilever.net", "frame3d.net", "gap_plate.net", "comb.net"})
        expect_same_tangents(*this, (examples / example).string());
    expect_same_tangents(*this, (dir / "all_models.net").string());
    fs::remove_all(dir);
}

} // namespace
