/*
 * Checks how the assembler orders variables and sums element contributions. Probe elements on a
 * small mesh get their variables numbered, then assemble_displace moves the prescribed ones behind
 * the active ones and puts their values in the displacement array. Numbering must come first,
 * because that step rewrites the numbers it finds. The assembly calls read the state through the
 * final numbers and drop rows and columns at or beyond the size passed in, while probe_log records
 * how each probe was called. The compressed-column tangent is held against the dense one.
 */
#include "assemble.h"
#include "probe_model.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

struct Assemble : ProbeMesh {
    // The base is built first, so mesh exists when this member is initialised from it.
    assembler_t as = mesh_assembler(mesh);
    Assemble() : ProbeMesh(3) {}
    std::vector<double> displacements()
    {
        double *d = assemble_get_displacements(as);
        return std::vector<double>(d, d + vars_count(mesh_vars_mgr(mesh)));
    }
    /* Number, then apply the prescribed displacements, as the loader does. */
    void load()
    {
        number_vars(mesh);
        assemble_displace(as);
    }
};

TEST_F(Assemble, ActiveVariablesFirstPrescribedLastInOrder)
{
    probe_t *p = add_probe(mesh, {1, 2}, "x y rz", 0, {{1, 0.5}, {3, 0.7}});
    number_vars(mesh);
    EXPECT_EQ(p->vars, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    assemble_displace(as);
    // Locals 1 and 3 are prescribed, so the free locals 0, 2, 4, 5 take numbers 0 to 3 and the
    // prescribed ones 4 and 5, each group keeping its order.
    EXPECT_EQ(p->vars, (std::vector<int>{0, 4, 1, 5, 2, 3}));
    EXPECT_EQ(assemble_get_active(as), 4);
    EXPECT_EQ(displacements(), (std::vector<double>{0, 0, 0, 0, 0.5, 0.7}));
    EXPECT_EQ(vars_lookup_node(mesh_vars_mgr(mesh), 1, "y"), 4);

    /* again: the permutation is the identity */
    assemble_displace(as);
    EXPECT_EQ(p->vars, (std::vector<int>{0, 4, 1, 5, 2, 3}));
    EXPECT_EQ(assemble_get_active(as), 4);
    EXPECT_EQ(displacements(), (std::vector<double>{0, 0, 0, 0, 0.5, 0.7}));
}

TEST_F(Assemble, PrescribedValuesMoveWithoutClobbering)
{
    /* flags on 0, 2, 3 of six: values must travel to 3, 4, 5 in order */
    probe_t *p = add_probe(mesh, {1, 2}, "x y rz", 0, {{0, 1}, {2, 2}, {3, 3}});
    load();
    // Free variables 1, 4, 5 become 0, 1, 2. Number 3 is both the new place of variable 0 and the
    // old one of variable 3, so storing 1 there before the 3 has moved to slot 5 would lose a
    // value.
    EXPECT_EQ(p->vars, (std::vector<int>{3, 0, 4, 5, 1, 2}));
    EXPECT_EQ(displacements(), (std::vector<double>{0, 0, 0, 1, 2, 3}));
}

TEST_F(Assemble, WithoutPrescriptionsNumberingIsKept)
{
    probe_t *p = add_probe(mesh, {1, 2}, "x y", 1);
    load();
    // Two nodes with x and y plus one branch variable make five.
    EXPECT_EQ(p->vars, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(assemble_get_active(as), 5);
    EXPECT_EQ(displacements(), std::vector<double>(5, 0.0));
}

TEST_F(Assemble, AnchoredNodeGoesLast)
{
    const char *six = "x y z rx ry rz";
    probe_t *beam = add_probe(mesh, {1, 2}, six);
    // Both elements share node 1, so the anchor's prescriptions move numbers the beam uses too. A
    // prescribed zero counts like any other value.
    probe_t *anchor = add_probe(mesh, {1}, six, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    load();
    EXPECT_EQ(assemble_get_active(as), 6);
    EXPECT_EQ(anchor->vars, (std::vector<int>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(std::vector<int>(beam->vars.begin() + 6, beam->vars.end()),
              (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(displacements(), std::vector<double>(12, 0.0));
}

TEST_F(Assemble, ResidualDropsPrescribedRows)
{
    /* node 1 y is prescribed: it becomes number 5, node 2's x and y (1, 2) are shared */
    add_probe(mesh, {1, 2}, "x y", 0, {{1, 0.5}}, 2.0);
    probe_t *q = add_probe(mesh, {2, 3}, "x y", 0, {}, 3.0);
    load();
    int n = assemble_get_active(as);
    ASSERT_EQ(n, 5);
    std::vector<double> x = displacements();
    // Only active entries are overwritten; x[5] keeps the prescribed 0.5.
    for (int k = 0; k < n; ++k)
        x[k] = 10 * (k + 1);
    std::vector<double> R(n, 99.0);
    assemble_R(as, x.data(), nullptr, nullptr, R.data(), n);
    EXPECT_EQ(probe_log, (std::vector<std::string>{"R e1 x v- a-", "R e2 x v- a-"}));
    EXPECT_EQ(q->last_x, (std::vector<double>{x[q->vars[0]], x[q->vars[1]], x[q->vars[2]],
                                              x[q->vars[3]]}));

    /* expected R by hand from the probe's law over the final numbering */
    std::vector<double> expect(n, 0.0);
    // Element numbers start at 1. For variable 1 the first probe adds 2 * 20 + 3 and the second 3
    // * 20 + 1, giving 104.
    for (int e = 1; e <= 2; ++e) {
        auto *p = static_cast<probe_t *>(mesh_element(mesh, e)->data);
        for (size_t i = 0; i < p->vars.size(); ++i)
            if (p->vars[i] < n)
                expect[p->vars[i]] += p->k * x[p->vars[i]] + double(i + 1);
    }
    EXPECT_EQ(R, expect);
    EXPECT_EQ(x[5], 0.5);   /* the prescribed value was read from the state */

    std::vector<double> v(x.size(), 1.0), a(x.size(), 100.0);
    probe_log.clear();
    assemble_R(as, x.data(), v.data(), a.data(), R.data(), n);
    EXPECT_EQ(probe_log[0], "R e1 x v a");
    // Velocity 1 and acceleration 100 add 101 per element touching a variable; 1 and 2 belong to
    // both elements and get 202.
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(R[k], expect[k] + 101.0 * (k == 1 || k == 2 ? 2 : 1)) << k;
}

TEST_F(Assemble, TangentDropsPrescribedRowsAndColumns)
{
    probe_t *p = add_probe(mesh, {1, 2}, "x y", 0, {{1, 0.5}}, 1.0);
    load();
    int n = assemble_get_active(as);
    ASSERT_EQ(n, 3);
    std::vector<double> x = displacements();
    std::vector<double> dR(n * n, 99.0);
    // Three different coefficients make a mix-up between the x, v and a terms show in the log.
    assemble_dR(as, 1, x.data(), 2, nullptr, 3, nullptr, dR.data(), n);
    EXPECT_EQ(probe_log, std::vector<std::string>{"dR e1 1 2 3"});
    /* probe entry (j, i) = 321 (1 + [i == j]); fixed local 1 is number 3 */
    ASSERT_EQ(p->vars, (std::vector<int>{0, 3, 1, 2}));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(dR[i * n + j], 321.0 * (i == j ? 2 : 1)) << i << "," << j;
}

TEST_F(Assemble, ResultsAreZeroedBeforeAssembly)
{
    add_probe(mesh, {1}, "x", 0, {}, 1.0);
    load();
    std::vector<double> x = {0.0}, R = {5.0}, dR = {5.0};
    assemble_R(as, x.data(), nullptr, nullptr, R.data(), 1);
    assemble_dR(as, 1, x.data(), 0, nullptr, 0, nullptr, dR.data(), 1);
    // With x = 0 and stiffness 1 the probe gives 0 + 1; a 6 would mean it was added to the old 5.
    EXPECT_EQ(R[0], 1.0);
    EXPECT_EQ(dR[0], 2.0);
    assemble_R(as, x.data(), nullptr, nullptr, R.data(), 1);
    EXPECT_EQ(R[0], 1.0);
}

TEST_F(Assemble, ClearingStaysInsideTheCallersArray)
{
    /* three active variables; result arrays declared smaller (or negative) */
    add_probe(mesh, {1, 2, 3}, "x", 0, {}, 1.0);
    load();
    ASSERT_EQ(assemble_get_active(as), 3);
    std::vector<double> x = displacements();
    // A size of zero or less must leave both arrays untouched, although three variables are
    // active.
    for (int size : {0, -2}) {
        std::vector<double> R(9, 5.0), dR(9, 5.0);
        assemble_R(as, x.data(), nullptr, nullptr, R.data(), size);
        assemble_dR(as, 1, x.data(), 0, nullptr, 0, nullptr, dR.data(), size);
        EXPECT_EQ(R, std::vector<double>(9, 5.0)) << size;
        EXPECT_EQ(dR, std::vector<double>(9, 5.0)) << size;
    }
    /* size 2: only the 2 x 2 leading block, stored with leading dimension 2 */
    std::vector<double> dR(9, 5.0);
    assemble_dR(as, 1, x.data(), 0, nullptr, 0, nullptr, dR.data(), 2);
    EXPECT_EQ(dR, (std::vector<double>{2, 1, 1, 2, 5, 5, 5, 5, 5}));
}

TEST(AssemblerRecord, PoolRecordIsNotFreed)
{
    model_mgr_t mgr = model_mgr_init();
    mesh_t mesh = mesh_create(mgr);
    // via_pool marks the record as the pool's, so assemble_destroy leaves it unfreed. The mesh's
    // own assembler is a separate record, still readable afterwards with via_pool 0.
    assembler_t as = assemble_pcreate(mesh_pool(mesh), mesh);
    EXPECT_EQ(as->via_pool, 1);
    EXPECT_EQ(as->vars_mgr, mesh_vars_mgr(mesh));
    assemble_displace(as);   /* owns a heap displacement array even in a pool */
    assemble_destroy(as);
    EXPECT_EQ(mesh_assembler(mesh)->via_pool, 0);
    mesh_destroy(mesh);
    model_mgr_destroy(mgr);
}

TEST_F(Assemble, CompressedColumnTangentEqualsDense)
{
    /* overlapping probes of different stiffness, one prescribed variable,
     * a branch variable; every coefficient weighs the entries differently */
    add_probe(mesh, {1, 2}, "x y", 0, {{1, 0.5}}, 2.0);
    add_probe(mesh, {2, 3}, "x y", 1, {}, 3.0);
    add_probe(mesh, {3}, "y", 0, {}, 5.0);
    load();
    int n = assemble_get_active(as);
    // Three nodes with x and y and one branch variable make seven, less the prescribed one.
    ASSERT_EQ(n, 6);
    std::vector<double> x = displacements();
    // The first three triples isolate one term each and the last mixes them. Only the first names
    // std::tuple, which fixes the element type for the bare braces.
    for (auto [cx, cv, ca] : {std::tuple{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0},
                              {0.5, -2.0, 3.0}}) {
        std::vector<double> dense(n * n);
        assemble_dR(as, cx, x.data(), cv, nullptr, ca, nullptr, dense.data(), n);
        probe_log.clear();
        assemble_csc_t *A = assemble_dR_csc(as, cx, x.data(), cv, nullptr, ca, nullptr, n);
        EXPECT_EQ(probe_log.size(), 3u); /* each element once */
        // Entries are added in, so a pair stored twice would still count in full. Columns lie n
        // apart, as in the dense array, and the two are compared exactly.
        std::vector<double> sparse(n * n, 0.0);
        for (int j = 0; j < A->n; ++j)
            for (int p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
                sparse[j * n + A->rowind[p]] += A->values[p];
        EXPECT_EQ(A->n, n);
        EXPECT_EQ(sparse, dense) << cx << " " << cv << " " << ca;
        assembler_csc_free(A);
    }
}

} // namespace
