#include "linalg_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

/* A square pattern by compressed columns, from a list of entries; the
 * rows of each column sorted, repeats kept. */
struct pattern {
    int n;
    std::vector<int> colptr, rowind;
    pattern(int order, std::vector<std::pair<int, int>> entries) : n(order), colptr(order + 1, 0)
    {
        std::sort(entries.begin(), entries.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        for (auto [i, j] : entries) {
            rowind.push_back(i);
            ++colptr[j + 1];
        }
        std::partial_sum(colptr.begin(), colptr.end(), colptr.begin());
    }
    std::vector<int> order() const
    {
        std::vector<int> out(n, -1);
        linalg_order_dissect(n, colptr.data(), rowind.data(), out.data());
        return out;
    }
    /* The entries of the strictly lower Cholesky factor of the pattern
     * A + A^T eliminated in the given order: each row's entries are the
     * elimination-tree paths up from its own entries. */
    long factor_size(const std::vector<int> &order) const
    {
        std::vector<int> at(n);
        for (int k = 0; k < n; ++k)
            at[order[k]] = k;
        std::vector<std::vector<int>> earlier(n);
        for (int j = 0; j < n; ++j)
            for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
                int a = at[rowind[p]], b = at[j];
                if (a != b)
                    earlier[std::max(a, b)].push_back(std::min(a, b));
            }
        std::vector<int> parent(n, -1), ancestor(n, -1), mark(n, -1);
        long size = 0;
        for (int k = 0; k < n; ++k) {
            for (int r : earlier[k]) {
                while (ancestor[r] != -1 && ancestor[r] != k) {
                    int next = ancestor[r];
                    ancestor[r] = k;
                    r = next;
                }
                if (ancestor[r] == -1) {
                    ancestor[r] = k;
                    parent[r] = k;
                }
            }
            mark[k] = k;
            for (int r : earlier[k])
                for (; mark[r] != k; r = parent[r]) {
                    mark[r] = k;
                    ++size;
                }
        }
        return size;
    }
};

/* A k x k grid of nodes with dofs variables each, every variable of a node
 * coupled with every variable of it and of its four neighbours, as beam
 * elements couple them; nodes numbered row by row, variables node by node. */
pattern grid(int k, int dofs)
{
    std::vector<std::pair<int, int>> e;
    auto couple = [&](int a, int b) {
        for (int u = 0; u < dofs; ++u)
            for (int v = 0; v < dofs; ++v) {
                e.emplace_back(a * dofs + u, b * dofs + v);
                e.emplace_back(b * dofs + v, a * dofs + u);
            }
    };
    for (int r = 0; r < k; ++r)
        for (int c = 0; c < k; ++c) {
            couple(r * k + c, r * k + c);
            if (c + 1 < k)
                couple(r * k + c, r * k + c + 1);
            if (r + 1 < k)
                couple(r * k + c, (r + 1) * k + c);
        }
    return pattern(k * k * dofs, e);
}

bool is_permutation(const std::vector<int> &order)
{
    std::vector<int> sorted(order);
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] != int(k))
            return false;
    return true;
}

TEST(Dissection, OrdersEveryKindOfPatternByAPermutation)
{
    std::mt19937 random(7);
    auto shuffled = [&](int n, int extra) {
        std::vector<std::pair<int, int>> e;
        for (int k = 0; k < extra; ++k)
            e.emplace_back(random() % n, random() % n);
        return e;
    };
    std::vector<std::pair<int, int>> upper, clique, pieces;
    for (int j = 0; j < 300; ++j)
        for (int i = std::max(0, j - 3); i < j; ++i)
            upper.emplace_back(i, j); /* a band above the diagonal only */
    for (int i = 0; i < 90; ++i)
        for (int j = 0; j < 90; ++j)
            clique.emplace_back(i, j);
    for (int i = 0; i + 1 < 500; ++i)
        if (i % 7 != 6)
            pieces.emplace_back(i, i + 1); /* short paths beside isolated variables */
    struct {
        const char *what;
        pattern p;
    } cases[] = {
        {"order zero", pattern(0, {})},
        {"one variable", pattern(1, {{0, 0}})},
        {"no entries", pattern(200, {})},
        {"an unsymmetric band", pattern(300, upper)},
        {"a dense block", pattern(90, clique)},
        {"many small pieces", pattern(500, pieces)},
        {"random entries with repeats", pattern(400, shuffled(400, 1600))},
        {"a grid", grid(30, 3)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(is_permutation(c.p.order()));
    }
}

TEST(Dissection, BeamsBetweenPostsOrderWithoutFill)
{
    /* a long chain of three-variable nodes cut into pieces of ten nodes,
     * as posts cut a beam on posts, numbered at random. Each piece is a
     * band of 3 x 3 blocks, which from either end fills nothing: its
     * factor holds the band's own lower entries. */
    const int nodes = 3000, dofs = 3;
    std::vector<int> label(nodes * dofs);
    std::iota(label.begin(), label.end(), 0);
    std::shuffle(label.begin(), label.end(), std::mt19937(3));
    std::vector<std::pair<int, int>> e;
    long band = 0;
    for (int a = 0; a < nodes; ++a)
        for (int b = a; b <= a + 1 && b < nodes; ++b) {
            if (a % 10 == 9 && b != a)
                continue;
            for (int u = 0; u < dofs; ++u)
                for (int v = 0; v < dofs; ++v) {
                    e.emplace_back(label[a * dofs + u], label[b * dofs + v]);
                    band += b != a || v < u;
                }
        }
    pattern p(nodes * dofs, e);
    EXPECT_EQ(p.factor_size(p.order()), band);
}

TEST(Dissection, AGridFillsFarLessThanItsBandAndKeepsNodesTogether)
{
    /* natural order fills the band, k entries a row: k^3 for k x k nodes;
     * dissection grows like k^2 log k */
    const int k = 80;
    pattern p = grid(k, 1);
    std::vector<int> natural(p.n);
    std::iota(natural.begin(), natural.end(), 0);
    long band = p.factor_size(natural), dissected = p.factor_size(p.order());
    EXPECT_LT(dissected, band / 3) << band;
    /* three variables a node: the same order of nodes, each node's
     * variables consecutive */
    pattern q = grid(k, 3);
    std::vector<int> order = q.order();
    for (int at = 0; at < q.n; at += 3)
        for (int d = 1; d < 3; ++d)
            EXPECT_EQ(order[at + d] / 3, order[at] / 3) << at;
    EXPECT_LT(q.factor_size(order), 9 * band / 3);
}

} // namespace
