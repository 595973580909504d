#include "linalg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

/* A square matrix by compressed columns, made from its dense form by
 * columns; zero entries are left out unless keep_zeros. */
struct csc {
    int n;
    std::vector<int> colptr, rowind;
    std::vector<double> values;
    csc(int order, const std::vector<double> &dense, bool keep_zeros = false) : n(order)
    {
        colptr.push_back(0);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i)
                if (keep_zeros || dense[j * n + i] != 0) {
                    rowind.push_back(i);
                    values.push_back(dense[j * n + i]);
                }
            colptr.push_back(int(rowind.size()));
        }
    }
    superlu_t factor(int *zero)
    {
        return linalg_superlu_factor(n, int(values.size()), colptr.data(), rowind.data(),
                                     values.data(), zero);
    }
};

TEST(SuperLU, SolvesSeveralRightHandSidesInPlace)
{
    /* unsymmetric, needs row exchanges (a zero leading entry) */
    std::vector<double> A = {0, 2, 1, 0, /* column 0 */ 3, 0, 0, 1, /* 1 */
                             0, 1, 4, 0, /* 2 */ 1, 0, 2, 5 /* 3 */};
    csc M(4, A);
    int zero = -7;
    superlu_t F = M.factor(&zero);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(linalg_superlu_n(F), 4);
    EXPECT_EQ(linalg_superlu_nnz(F), 9);
    /* two known solutions, stored with leading dimension 5 */
    std::vector<double> X = {1, -2, 3, 0.5, 99, -1, 0, 2, 7, 99};
    std::vector<double> B(10, 99.0);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i) {
            B[r * 5 + i] = 0;
            for (int j = 0; j < 4; ++j)
                B[r * 5 + i] += A[j * 4 + i] * X[r * 5 + j];
        }
    linalg_superlu_solve(F, 2, B.data(), 5);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(B[k], X[k], 1e-14) << k;
    linalg_superlu_free(F);
}

TEST(SuperLU, SolvesLargeSparseMatricesWithAndWithoutRowExchanges)
{
    /* the pattern of a 20 x 20 grid with three variables a node, so that
     * the factors have supernodes, fill and upper parts outside them;
     * random values, symmetric or not, or on an unsymmetric pattern (a
     * coupling one way only between some nodes), and a diagonal that is
     * zero in every seventh column or tiny against its column, so that
     * pivots leave the diagonal */
    const int k = 20, dofs = 3, n = k * k * dofs;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    struct {
        const char *what;
        bool symmetric, one_way;
    } kinds[] = {{"symmetric", true, false},
                 {"unsymmetric", false, false},
                 {"unsymmetric pattern", false, true}};
    for (auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::vector<double> A(size_t(n) * n, 0.0);
        auto node_pair = [&](int a, int b) {
            bool one_way = kind.one_way && (a + b) % 3 == 0;
            for (int u = 0; u < dofs; ++u)
                for (int v = 0; v < dofs; ++v) {
                    int i = a * dofs + u, j = b * dofs + v;
                    A[size_t(j) * n + i] = value(random);
                    A[size_t(i) * n + j] = kind.symmetric ? A[size_t(j) * n + i]
                                           : one_way      ? 0
                                                          : value(random);
                }
        };
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c) {
                if (c + 1 < k)
                    node_pair(r * k + c, r * k + c + 1);
                if (r + 1 < k)
                    node_pair(r * k + c, (r + 1) * k + c);
            }
        for (int i = 0; i < n; ++i)
            A[size_t(i) * n + i] = i % 7 == 0 ? 0 : i % 7 == 1 ? 1e-6 : 8 + value(random);
        csc M(n, A);
        int zero = -7;
        superlu_t F = M.factor(&zero);
        ASSERT_NE(F, nullptr) << zero;
        /* ten right-hand sides: solved in a block and one by one */
        const int nrhs = 10;
        std::vector<double> X(nrhs * size_t(n)), B(nrhs * size_t(n), 0.0);
        for (double &x : X)
            x = value(random);
        for (int r = 0; r < nrhs; ++r)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    B[size_t(r) * n + i] += A[size_t(j) * n + i] * X[size_t(r) * n + j];
        linalg_superlu_solve(F, nrhs, B.data(), n);
        double worst = 0;
        for (size_t p = 0; p < B.size(); ++p)
            worst = std::max(worst, std::fabs(B[p] - X[p]));
        EXPECT_LT(worst, 1e-9);
        linalg_superlu_free(F);
    }
}

TEST(SuperLU, SingularMatricesNameAZeroPivotColumn)
{
    struct {
        const char *what;
        int n;
        std::vector<double> dense;
        bool keep_zeros;
        std::vector<int> columns; /* any of these may be named */
    } cases[] = {
        {"an empty column", 3, {1, 0, 0, 0, 0, 0, 0, 0, 2}, false, {1}},
        {"an empty row", 2, {1, 0, 1, 0}, false, {1}},
        {"a stored zero column", 2, {0, 0, 0, 3}, true, {0}},
        /* a free spring between two points: exactly singular, but the
         * last pivot is left as rounding only */
        {"a floating spring", 2, {0.1, -0.1, -0.1, 0.1}, false, {0, 1}},
        {"rank two of three by rounding", 3,
         {0.3, 0.7, 1.0, 1.1, 1.3, 2.4, 1.4, 2.0, 3.4}, false, {0, 1, 2}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        csc M(c.n, c.dense, c.keep_zeros);
        int zero = -7;
        EXPECT_EQ(M.factor(&zero), nullptr);
        EXPECT_NE(std::find(c.columns.begin(), c.columns.end(), zero), c.columns.end()) << zero;
    }
}

TEST(SuperLU, BadlyScaledButRegularIsNotSingular)
{
    /* entries of 1e-12 and 1e12 in different columns: each pivot is large
     * against its own column */
    csc M(2, {1e-12, 0, 0, 1e12});
    int zero = -7;
    superlu_t F = M.factor(&zero);
    ASSERT_NE(F, nullptr);
    std::vector<double> b = {2e-12, 3e12};
    linalg_superlu_solve(F, 1, b.data(), 2);
    EXPECT_DOUBLE_EQ(b[0], 2);
    EXPECT_DOUBLE_EQ(b[1], 3);
    linalg_superlu_free(F);
}

TEST(SuperLU, OrderZero)
{
    csc M(0, {});
    int zero = -7;
    superlu_t F = M.factor(&zero);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(linalg_superlu_n(F), 0);
    linalg_superlu_solve(F, 3, nullptr, 1);
    linalg_superlu_free(F);
}

} // namespace

static bool definite(const csc &M)
{
    return linalg_superlu_definite(M.n, int(M.values.size()), M.colptr.data(), M.rowind.data(),
                                   M.values.data()) != 0;
}

TEST(SuperLU, DefiniteSmallCases)
{
    struct {
        const char *what;
        int n;
        std::vector<double> dense;
        bool definite;
    } cases[] = {
        {"definite", 2, {2, -1, -1, 2}, true},
        {"badly scaled, definite", 2, {1e-12, 1e-3, 1e-3, 1e12}, true},
        {"positive diagonal, indefinite", 2, {1, 2, 2, 1}, false},
        {"negative definite", 2, {-2, 1, 1, -2}, false},
        {"a zero pivot first", 2, {0, 1, 1, 0}, false},
        {"no diagonal entry", 3, {2, 0, 0, 0, 0, 1, 0, 1, 2}, false},
        {"singular, semi-definite", 2, {0.1, -0.1, -0.1, 0.1}, false},
        {"singular, semi-definite, rounded", 3, {1, 1, 2, 1, 1, 2, 2, 2, 4}, false},
        {"order zero", 0, {}, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(definite(csc(c.n, c.dense)), c.definite);
    }
}

TEST(SuperLU, DefiniteOnEitherSideOfTheLowestEigenvalue)
{
    /* the five-point Laplacian of a k x k grid, shifted by s: its lowest
     * eigenvalue is 4 - 4 cos(pi / (k + 1)) - s, so the shifted matrix is
     * definite just below that s and not just above, where the last
     * pivots are tiny against their columns */
    const int k = 30, n = k * k;
    const double lowest = 4 - 4 * std::cos(M_PI / (k + 1));
    for (double s : {lowest * (1 - 1e-6), lowest * (1 + 1e-6), 3.0}) {
        SCOPED_TRACE(s / lowest);
        std::vector<double> A(size_t(n) * n, 0.0);
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c) {
                int i = r * k + c;
                A[size_t(i) * n + i] = 4 - s;
                for (int j : {c + 1 < k ? i + 1 : -1, r + 1 < k ? i + k : -1})
                    if (j >= 0)
                        A[size_t(j) * n + i] = A[size_t(i) * n + j] = -1;
            }
        EXPECT_EQ(definite(csc(n, A)), s < lowest);
    }
}
