/*
 * Scatters small local arrays through assemble targets into plain vectors and compares the
 * results, so a stray write shows up as well as a missing one. Each test builds a target over its
 * own storage, passes variable numbers with local values through assemble_matrix_add or
 * assemble_matrix_add1, and reads the storage back. Numbers outside the target's size are expected
 * to be skipped without a report. The last tests cover release through the destroy hook and the
 * assertions on null input, which need a build without NDEBUG.
 */
#include "assemblem.h"
#include "assemblem_dense.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Lets unique_ptr release a target through assembler_matrix_free. unique_ptr does not call its
// deleter on null, so the null assertion in that function is not reached from here.
struct free_target {
    void operator()(assemble_matrix_t *m) const { assembler_matrix_free(m); }
};
using target = std::unique_ptr<assemble_matrix_t, free_target>;

TEST(DenseTarget, VectorAddsServedNumbersOnly)
{
    std::vector<double> g = {1, 1, 1};
    // Number 1 receives 10 and then 0.5 on top of its initial 1, giving 11.5; number 2 receives
    // 30, giving 31; number 4 lies outside size 3, so its 20 is dropped.
    target t(assembler_dense_vector(g.data(), 3, 3));
    int vars[] = {1, 4, 2};
    double local[] = {10, 20, 30};
    assemble_matrix_add(t.get(), vars, 3, local);
    assemble_matrix_add1(t.get(), 1, 0.5);
    EXPECT_EQ(g, (std::vector<double>{1, 11.5, 31}));
}

TEST(DenseTarget, ReadVectorLeavesUnservedEntries)
{
    std::vector<double> g = {5, 6, 7};
    // This target works in the opposite direction: local entries are replaced by global ones, not
    // summed. Numbers 2 and 0 fetch 7 and 5, while number 3 is out of range and keeps its -1.
    target t(assembler_dense_getvector(g.data(), 3, 3));
    int vars[] = {2, 3, 0};
    double local[] = {-1, -1, -1};
    assemble_matrix_add(t.get(), vars, 3, local);
    EXPECT_EQ(std::vector<double>(local, local + 3), (std::vector<double>{7, -1, 5}));
    EXPECT_EQ(g, (std::vector<double>{5, 6, 7}));
}

TEST(DenseTarget, MatrixScattersColumnsToGlobalColumns)
{
    /* local by columns 1, 2, 3, 4 with numbers 1, 0: local (j, i) goes to (vars[j], vars[i]) */
    std::vector<double> g(4, 0.0);
    target t(assembler_dense_matrix(g.data(), 2, 2));
    int vars[] = {1, 0};
    double local[] = {1, 2, 3, 4};
    assemble_matrix_add(t.get(), vars, 2, local);
    // The global array is stored by columns, so entry (row, col) sits at row + col * 2. Local
    // value 2 is row 1 of column 0, which maps to global row vars[1] = 0 and column vars[0] = 1,
    // index 2.
    EXPECT_EQ(g[1 + 1 * 2], 1);
    EXPECT_EQ(g[0 + 1 * 2], 2);
    EXPECT_EQ(g[1 + 0 * 2], 3);
    EXPECT_EQ(g[0 + 0 * 2], 4);
}

TEST(DenseTarget, MatrixDropsRowsAndColumnsBeyondSize)
{
    /* size 1 inside a 3 x 2 array with leading dimension 3: only (0, 0) is touched */
    std::vector<double> g(6, 0.0);
    target t(assembler_dense_matrix(g.data(), 1, 3));
    int vars[] = {0, 5};
    double local[] = {1, 2, 3, 4};
    assemble_matrix_add(t.get(), vars, 2, local);
    EXPECT_EQ(g, (std::vector<double>{1, 0, 0, 0, 0, 0}));

    /* the leading dimension separates columns */
    target t2(assembler_dense_matrix(g.data(), 2, 3));
    // The array still holds 1 at (0, 0) from the first part, hence 11. Column 1 starts at index 3,
    // and indices 2 and 5 belong to the third row, which size 2 leaves alone.
    int vars2[] = {0, 1};
    double local2[] = {10, 20, 30, 40};
    assemble_matrix_add(t2.get(), vars2, 2, local2);
    EXPECT_EQ(g, (std::vector<double>{11, 20, 0, 30, 40, 0}));
}

TEST(BcTarget, SetsValuesAndFlagsLaterValueWins)
{
    // The fill value 9 makes a prescribed 0 at entry 4 distinguishable from an entry that was
    // never set. Entry 2 ends as 2, not 3, because this target overwrites instead of adding.
    std::vector<double> d(5, 9.0);
    std::vector<char> has(5, 0);
    target t(assembler_bc(d.data(), has.data(), 5));
    assemble_matrix_add1(t.get(), 4, 0.0);
    assemble_matrix_add1(t.get(), 2, 1.0);
    assemble_matrix_add1(t.get(), 2, 2.0);
    assemble_matrix_add1(t.get(), 5, 3.0); /* beyond the size: skipped */
    EXPECT_EQ(d, (std::vector<double>{9, 9, 2, 9, 0}));
    EXPECT_EQ(has, (std::vector<char>{0, 0, 1, 0, 1}));
}

TEST(Targets, NegativeNumbersAndSizesServeNothing)
{
    /* every kind, once with a negative number in a served size and once with
     * a negative size: the global arrays and the unserved local entries stay */
    std::vector<double> g(4, 7.0);
    std::vector<char> has(4, 0);
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // build all four kinds from the same arguments.
    struct {
        const char *kind;
        assemble_matrix_t *(*make)(std::vector<double> &, std::vector<char> &, int);
    } kinds[] = {
        {"vector", [](std::vector<double> &d, std::vector<char> &, int n) {
             return assembler_dense_vector(d.data(), n, n); }},
        {"getvector", [](std::vector<double> &d, std::vector<char> &, int n) {
             return assembler_dense_getvector(d.data(), n, n); }},
        {"matrix", [](std::vector<double> &d, std::vector<char> &, int n) {
             return assembler_dense_matrix(d.data(), n, 2); }},
        {"bc", [](std::vector<double> &d, std::vector<char> &h, int n) {
             return assembler_bc(d.data(), h.data(), n); }},
    };
    for (auto &k : kinds) {
        // The first pair isolates a negative number under a valid size; the other two isolate a
        // negative size with numbers that would otherwise be in range.
        for (auto [size, var] : {std::pair{2, -1}, std::pair{-1, 0}, std::pair{-1, 1}}) {
            target t(k.make(g, has, size));
            int vars[] = {var};
            double local[] = {5.0};
            assemble_matrix_add(t.get(), vars, 1, local);
            EXPECT_EQ(g, std::vector<double>(4, 7.0)) << k.kind << " size " << size;
            EXPECT_EQ(has, std::vector<char>(4, 0)) << k.kind << " size " << size;
            // This matters for getvector, whose output is the local array: an unchanged 5 shows
            // that nothing was read into it.
            EXPECT_EQ(local[0], 5.0) << k.kind << " size " << size;
        }
    }
}

int destroyed;
void count_destroy(void *) { ++destroyed; }
void no_op(void *, int *, int, double *) {}

TEST(Target, FreeRunsDestroyWhenSet)
{
    destroyed = 0;
    // The records come from malloc and the test does not free them, since assembler_matrix_free
    // takes them over. The second one has a null destroy hook, so the counter must stop at 1.
    auto *with = static_cast<assemble_matrix_t *>(malloc(sizeof(assemble_matrix_t)));
    *with = {nullptr, no_op, count_destroy};
    assembler_matrix_free(with);
    auto *without = static_cast<assemble_matrix_t *>(malloc(sizeof(assemble_matrix_t)));
    *without = {nullptr, no_op, nullptr};
    assembler_matrix_free(without);
    EXPECT_EQ(destroyed, 1);
}

TEST(TargetDeathTest, Assertions)
{
    int var = 0;
    double local = 0;
    assemble_matrix_t empty = {nullptr, nullptr, nullptr};
    // EXPECT_DEATH runs its statement in a child process and matches the child's stderr, so the
    // test goes on after each abort.
    EXPECT_DEATH(assemble_matrix_add(nullptr, &var, 1, &local),
                 "Assertion `matrix != NULL && matrix->assemble != NULL' failed");
    EXPECT_DEATH(assemble_matrix_add(&empty, &var, 1, &local),
                 "Assertion `matrix != NULL && matrix->assemble != NULL' failed");
    EXPECT_DEATH(assembler_matrix_free(nullptr), "Assertion `matrix != NULL' failed");
}

} // namespace
