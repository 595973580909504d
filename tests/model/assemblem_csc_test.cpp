#include "assemblem_csc.h"
#include "assemblem_dense.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

struct free_target {
    void operator()(assemble_matrix_t *m) const { assembler_matrix_free(m); }
};
using target = std::unique_ptr<assemble_matrix_t, free_target>;

struct free_csc {
    void operator()(assemble_csc_t *A) const { assembler_csc_free(A); }
};
using csc = std::unique_ptr<assemble_csc_t, free_csc>;

/* One element call: its variable numbers and its local matrix by columns. */
struct call {
    std::vector<int> vars;
    std::vector<double> local;
};

void add(assemble_matrix_t *t, const std::vector<call> &calls)
{
    for (const call &c : calls)
        assemble_matrix_add(t, const_cast<int *>(c.vars.data()), int(c.vars.size()),
                            const_cast<double *>(c.local.data()));
}

/* The calls recorded, then compressed, as the assembler makes them. */
csc assemble(int n, const std::vector<call> &calls)
{
    target t(assembler_csc(n));
    add(t.get(), calls);
    assembler_csc_compress(t.get());
    return csc(assembler_csc_take(t.get()));
}

/* The same calls through the dense target. */
std::vector<double> dense(int n, const std::vector<call> &calls)
{
    std::vector<double> g(size_t(n) * n, 0.0);
    target t(assembler_dense_matrix(g.data(), n, n));
    add(t.get(), calls);
    return g;
}

std::vector<double> expand(const assemble_csc_t *A)
{
    std::vector<double> g(size_t(A->n) * A->n, 0.0);
    for (int j = 0; j < A->n; ++j)
        for (int p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            g[size_t(j) * A->n + A->rowind[p]] += A->values[p];
    return g;
}

using entries = std::map<std::pair<int, int>, double>; /* (column, row) to value */

/* Adds the calls' entries between served variables to sums as the dense
 * target adds them: by calls, then by local columns, then by rows. */
void sum_calls(int n, const std::vector<call> &calls, entries &sums)
{
    for (const call &c : calls) {
        size_t m = c.vars.size();
        for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < m; ++j)
                if (unsigned(c.vars[i]) < unsigned(n) && unsigned(c.vars[j]) < unsigned(n))
                    sums[{c.vars[i], c.vars[j]}] += c.local[i * m + j];
    }
}

/* The matrix holds exactly the entries of sums, bit for bit. */
void expect_entries(const assemble_csc_t *A, const entries &sums)
{
    ASSERT_EQ(A->nnz, int(sums.size()));
    auto entry = sums.begin();
    for (int j = 0; j < A->n; ++j)
        for (int p = A->colptr[j]; p < A->colptr[j + 1]; ++p, ++entry) {
            ASSERT_EQ(entry->first, std::make_pair(j, A->rowind[p]));
            ASSERT_EQ(std::bit_cast<uint64_t>(entry->second),
                      std::bit_cast<uint64_t>(A->values[p]));
        }
}

TEST(CscTarget, MatchesDenseTargetWithSumsAndSkips)
{
    /* unsymmetric locals; shared variables summed; 7 and -1 not served; a
     * variable named twice in one call; column 3 named by no call */
    std::vector<call> calls = {
        {{2, 0}, {1, 2, 3, 4}},
        {{0, 7, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {{1, 1}, {0.5, 0.25, 0.125, 0.0625}},
        {{-1, 4}, {5, 6, 7, 8}},
    };
    csc A = assemble(5, calls);
    EXPECT_EQ(expand(A.get()), dense(5, calls));
    /* exactly the coupled pairs, rows increasing in every column */
    EXPECT_EQ(std::vector<int>(A->colptr, A->colptr + 6), (std::vector<int>{0, 3, 5, 7, 7, 8}));
    EXPECT_EQ(std::vector<int>(A->rowind, A->rowind + A->nnz),
              (std::vector<int>{0, 1, 2, 0, 1, 0, 2, 4}));
}

/* Calls in orders that let the target sum them as they arrive (reaching
 * back a row of a grid, naming a node's variables in part), stop it doing
 * so part way (a call naming a finished column; one shared variable
 * gathering many rows; calls in no order splitting the open columns), or
 * never let it start, against the sums in call order. Long enough that
 * the order also decides where the recorded sums can be kept. */
TEST(CscTarget, LongChainsInAnyCallOrder)
{
    const int n = 30000;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    auto make = [&](std::vector<int> vars) {
        call c{vars, std::vector<double>(vars.size() * vars.size())};
        for (double &v : c.local) /* magnitudes far apart: sums depend on order */
            v = value(random) * (random() % 2 ? 1e12 : 1e-3);
        return c;
    };
    std::vector<call> forward, star, nodes;
    for (int k = 0; k + 2 < n; k += 2)
        forward.push_back(make({k, k + 1, k + 2}));
    /* nodes of three variables joined by beams, then named in part, out of
     * order and twice by single calls */
    for (int k = 0; k + 6 <= n; k += 3) {
        nodes.push_back(make({k, k + 1, k + 2, k + 3, k + 4, k + 5}));
        nodes.push_back(make({k + 4, k + 1}));
        nodes.push_back(make({k + 5, k + 3}));
        nodes.push_back(make({k + 4, k + 4, k + 3}));
    }
    for (int k = 0; k + 1 < n; k += 7) /* every call shares the last variable */
        star.push_back(make({k, k + 1, n - 1}));
    std::vector<call> grid; /* rows of 100 nodes of two variables, each joined to its left
                             * and lower neighbours in turn */
    for (int k = 0; 2 * k + 1 < n; ++k) {
        if (k % 100 > 0)
            grid.push_back(make({2 * k - 2, 2 * k - 1, 2 * k, 2 * k + 1}));
        if (k >= 100)
            grid.push_back(make({2 * k - 200, 2 * k - 199, 2 * k, 2 * k + 1}));
    }
    std::vector<call> wandering; /* a few variables each, some twice, from a window moving up */
    for (int k = 0; k + 40 < n; ++k) {
        std::vector<int> vars(1 + random() % 6);
        for (int &v : vars)
            v = k + int(random() % 40);
        wandering.push_back(make(vars));
    }
    std::vector<call> backward(forward.rbegin(), forward.rend());
    std::vector<call> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<call> revisited(forward.begin(), forward.begin() + forward.size() / 2);
    revisited.insert(revisited.end(), forward.begin(), forward.end());
    std::vector<call> late = forward; /* the columns so far outnumber the record after them */
    late.push_back(make({0, 1}));
    const std::vector<std::pair<const char *, const std::vector<call> *>> orders = {
        {"forward", &forward},     {"backward", &backward},   {"shuffled", &shuffled},
        {"revisited", &revisited}, {"star", &star},           {"nodes", &nodes},
        {"grid", &grid},           {"wandering", &wandering}, {"late", &late},
    };
    for (const auto &[name, calls] : orders) {
        SCOPED_TRACE(name);
        entries sums;
        sum_calls(n, *calls, sums);
        csc A = assemble(n, *calls);
        expect_entries(A.get(), sums);
    }
}

/* Random calls from a window moving up the numbering: nearby variables in
 * any order, some twice, some not served, some calls empty, now and then
 * one skipping far ahead or reaching back by up to a few thousand
 * columns, and some of them again after compress, with signed zeros among
 * the entries. Each value against the sum the dense target forms, taken
 * in its order (a map in place of its n x n array), bit for bit. */
TEST(CscTarget, RandomCallsSumAsTheDenseTarget)
{
    const int n = 20000;
    for (unsigned seed = 0; seed < 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto value = [&]() { /* zeros of both signs among magnitudes far apart */
            const double scale[] = {-0.0, 0.0, 1e9, 1e-3, 1e-3, 1e-3};
            return scale[random() % 6] * (int(random() % 2001) - 1000);
        };
        int width = 2 + int(random() % 10), reach = 1 << (4 + random() % 10), pos = 0;
        std::vector<call> calls, after;
        for (int k = 0; k < 6000; ++k, pos += int(random() % 3)) {
            if (random() % 500 == 0)
                pos += int(random() % 5000);
            int from = random() % 40 == 0 ? std::max(0, pos - int(random() % reach)) : pos;
            std::vector<int> vars(random() % (width + 1));
            for (int &v : vars) /* one in six not served */
                v = random() % 6 == 0 ? (random() % 2 ? -1 : n)
                                      : from + int(random() % (2 * width));
            if (random() % 2)
                std::sort(vars.begin(), vars.end());
            calls.push_back({vars, std::vector<double>(vars.size() * vars.size())});
            for (double &v : calls.back().local)
                v = value();
            if (random() % 100 == 0)
                after.push_back(calls.back());
        }
        entries sums;
        sum_calls(n, calls, sums);
        sum_calls(n, after, sums);
        target t(assembler_csc(n));
        add(t.get(), calls);
        assembler_csc_compress(t.get());
        add(t.get(), after);
        csc A(assembler_csc_take(t.get()));
        expect_entries(A.get(), sums);
    }
}

TEST(CscTarget, EmptyAndSizeZero)
{
    for (int n : {0, 3, -2}) {
        csc A = assemble(n, {{{0, 1}, {1, 2, 3, 4}}});
        int served = n > 0 ? n : 0;
        EXPECT_EQ(A->n, served) << n;
        EXPECT_EQ(A->nnz, n > 0 ? 4 : 0) << n;
        EXPECT_EQ(A->colptr[served], A->nnz) << n;
    }
    csc none = assemble(4, {});
    EXPECT_EQ(none->nnz, 0);
    EXPECT_EQ(std::vector<int>(none->colptr, none->colptr + 5), std::vector<int>(5, 0));
    /* a call of a negative size names nothing, before compress and after */
    target t(assembler_csc(4));
    int vars[] = {0, 1};
    double local[] = {1, 2, 3, 4};
    assemble_matrix_add(t.get(), vars, -1, local);
    assemble_matrix_add(t.get(), vars, 2, local);
    assembler_csc_compress(t.get());
    assemble_matrix_add(t.get(), vars, -1, local);
    csc A(assembler_csc_take(t.get()));
    EXPECT_EQ(std::vector<double>(A->values, A->values + A->nnz), (std::vector<double>{1, 2, 3, 4}));
}

TEST(CscTargetDeathTest, ValuePassOutsideThePattern)
{
    target t(assembler_csc(3));
    int vars[] = {0, 1};
    double local[] = {1, 2, 3, 4};
    assemble_matrix_add(t.get(), vars, 2, local);
    assembler_csc_compress(t.get());
    int other[] = {0, 2};
    EXPECT_DEATH(assemble_matrix_add(t.get(), other, 2, local), "Assertion `at != last");
}

} // namespace
