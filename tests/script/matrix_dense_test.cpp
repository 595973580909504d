/* Products, factorizations and solves of script matrices, with the dense
 * library linked. */
#include "matrix_lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lua_test_support.h"

namespace {

class MatrixDense : public ::testing::Test {
protected:
    void SetUp() override { lua_matrix_register(t.L); }
    /* Runs a chunk; returns its error message, or "" on success. */
    std::string run(const char *chunk)
    {
        TestInterpreter::last_error.clear();
        lua_settop(t.L, 0);
        return lua_dostring(t.L, chunk) == 0 ? std::string() : TestInterpreter::last_error;
    }
    lua_matrix_t global(const char *name)
    {
        lua_getglobal(t.L, name);
        lua_matrix_t A = lua_matrix_get(t.L, -1);
        lua_pop(t.L, 1);
        return A;
    }
    /* Entries of a matrix in column-major order, read through its ld. */
    std::vector<double> entries(const char *name)
    {
        lua_matrix_t A = global(name);
        std::vector<double> v;
        for (int j = 0; j < A->n; ++j)
            for (int i = 0; i < A->m; ++i)
                v.push_back(A->data[j * A->ld + i]);
        return v;
    }
    TestInterpreter t;
};

TEST_F(MatrixDense, ProductsOfMatricesAndViews)
{
    ASSERT_EQ(run("A = matrix(2, 3, {1, 2, 3, 4, 5, 6}) "
                  "B = matrix(3, 2, {7, 8, 9, 10, 11, 12}) "
                  "C = A * B "
                  "M = matrix(3, 4, {0, 1, 2, 0,  0, 3, 4, 0,  0, 0, 0, 0}) "
                  "V = M.slice(1, 2, 2, 3) "
                  "W = V * V "
                  "R = matrix(3, 1, {1, 2, 3}) * matrix(1, 2, {1, -1})"),
              "");
    EXPECT_EQ(entries("C"), (std::vector<double>{58, 139, 64, 154}));
    /* V = [1 2; 3 4], V V = [7 10; 15 22]. */
    EXPECT_EQ(entries("W"), (std::vector<double>{7, 15, 10, 22}));
    EXPECT_EQ(global("W")->ld, 2);
    EXPECT_EQ(entries("R"), (std::vector<double>{1, 2, 3, -1, -2, -3}));
}

TEST_F(MatrixDense, SolvesSmallSystemsWithSeveralRightHandSides)
{
    /* A = [2 1; 4 5]: A^-1 = [5 -1; -4 2] / 6. B's columns are A e1 and
     * A (1, -1), so X = [1 1; 0 -1]. B is a view into a wider matrix. */
    ASSERT_EQ(run("A = matrix(2, 2, {2, 1, 4, 5}) "
                  "P = matrix(2, 3, {9, 2, 1, 9, 4, -1}) "
                  "B = P.slice(1, 2, 2, 3) "
                  "X = A.solve(B)"),
              "");
    EXPECT_EQ(entries("X"), (std::vector<double>{1, 0, 1, -1}));
    EXPECT_EQ(global("X")->ld, 2);
    EXPECT_EQ(entries("P"), (std::vector<double>{9, 9, 2, 4, 1, -1}));
    EXPECT_NE(global("A")->ipiv, nullptr);
}

TEST_F(MatrixDense, RightHandSideSharingTheMatrixIsReadBeforeTheFactorization)
{
    /* A X = A gives the identity; with B = the second column of A (a view
     * of A's storage), X = e2. */
    ASSERT_EQ(run("A = matrix(2, 2, {2, 1, 4, 5}) X = A.solve(A) "
                  "M = matrix(2, 2, {2, 1, 4, 5}) Y = M.solve(M.slice(1, 2, 2, 2))"),
              "");
    EXPECT_EQ(entries("X"), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(entries("Y"), (std::vector<double>{0, 1}));
}

TEST_F(MatrixDense, RandomSystemHasASmallResidual)
{
    const int n = 50, nrhs = 3;
    std::mt19937 gen(14);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    lua_matrix_t A = lua_matrix_create(n, n), B = lua_matrix_create(n, nrhs);
    for (int k = 0; k < n * n; ++k)
        A->data[k] = u(gen);
    for (int k = 0; k < n * nrhs; ++k)
        B->data[k] = u(gen);
    std::vector<double> a(A->data, A->data + n * n), b(B->data, B->data + n * nrhs);
    lua_matrix_push(t.L, A);
    lua_setglobal(t.L, "A");
    lua_matrix_push(t.L, B);
    lua_setglobal(t.L, "B");
    ASSERT_EQ(run("X = A.solve(B)"), "");
    std::vector<double> x = entries("X");
    EXPECT_EQ(entries("B"), b);
    double norm_a = 0, norm_x = 0, norm_r = 0;
    for (double v : a)
        norm_a += v * v;
    for (double v : x)
        norm_x += v * v;
    for (int c = 0; c < nrhs; ++c)
        for (int i = 0; i < n; ++i) {
            double r = -b[c * n + i];
            for (int j = 0; j < n; ++j)
                r += a[j * n + i] * x[c * n + j];
            norm_r += r * r;
        }
    EXPECT_LE(std::sqrt(norm_r), 1e-12 * std::sqrt(norm_a) * std::sqrt(norm_x));
}

TEST_F(MatrixDense, FactorsAreKeptUntilAnEntryChanges)
{
    /* A = [2 1; 4 5] factored; a second solve must use the same factors
     * and leave A as it is. */
    ASSERT_EQ(run("A = matrix(2, 2, {2, 1, 4, 5}) B = matrix({3, 9}) "
                  "X = A.solve(B) F = A.clone() Y = A.solve(B)"),
              "");
    EXPECT_EQ(entries("X"), (std::vector<double>{1, 1}));
    EXPECT_EQ(entries("Y"), (std::vector<double>{1, 1}));
    EXPECT_EQ(entries("A"), entries("F"));
    lua_matrix_t A = global("A"), F = global("F");
    ASSERT_NE(F->ipiv, nullptr);
    EXPECT_NE(F->ipiv, A->ipiv);
    EXPECT_EQ(std::vector<int>(F->ipiv, F->ipiv + 2), std::vector<int>(A->ipiv, A->ipiv + 2));

    /* After A, a view of it or its parent is written, or a view of it is
     * factored, A is factored afresh: the solution belongs to the entries
     * that A then holds, and is (2, 2) for the B given. Each A was
     * factored with a row exchange, so stale pivots would show. */
    struct {
        const char *what;
        const char *chunk;
    } writes[] = {
        {"entry of A", "A = matrix(2, 2, {2, 1, 4, 5}) A.factor() "
                       "A[1] = 3 A[2] = 0 A[3] = 0 A[4] = 2 B = matrix({6, 4})"},
        {"entry through a view", "A = matrix(2, 2, {2, 1, 4, 5}) A.factor() V = A.slice(1, 2, 1, 2) "
                                 "V[1] = 3 V[2] = 0 V[3] = 0 V[4] = 2 B = matrix({6, 4})"},
        {"entry of the parent", "P = matrix(3, 3) A = P.slice(1, 2, 2, 3) A[2] = 1 A[3] = 1 "
                                "A.factor() P[4] = 3 P[5] = 0 P[7] = 0 P[8] = 2 B = matrix({6, 4})"},
        /* A's factors [4 5; 0.5 -1.5] factored once more through the view
         * give [4 5; 0.125 -2.125], which maps (2, 2) to (18, -4). */
        {"view factored", "A = matrix(2, 2, {2, 1, 4, 5}) A.factor() V = A.slice(1, 2, 1, 2) "
                          "V.factor() B = matrix({18, -4})"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.what);
        ASSERT_EQ(run(w.chunk), "");
        ASSERT_EQ(run("X = A.solve(B)"), "");
        EXPECT_EQ(entries("X"), (std::vector<double>{2, 2}));
    }
}

TEST_F(MatrixDense, SingularMatrixIsAnErrorAndRecordsNoPivots)
{
    /* [1 2; 2 4]: pivoting takes row 2, after which row 1 is zero. */
    EXPECT_EQ(run("A = matrix(2, 2, {1, 2, 2, 4}) A.factor()"),
              "Matrix is singular (zero pivot at row 2)");
    EXPECT_EQ(global("A")->ipiv, nullptr);
    EXPECT_EQ(entries("A"), (std::vector<double>{2, 0.5, 4, 0}));
    /* A factored matrix that is then made singular loses its pivots too. */
    EXPECT_EQ(run("S = matrix(2, 2, {1, 0, 0, 1}) S.factor() S[1] = 0 X = S.solve(matrix(2))"),
              "Matrix is singular (zero pivot at row 1)");
    EXPECT_EQ(global("S")->ipiv, nullptr);
}

TEST_F(MatrixDense, ChecksComeInTheirOrder)
{
    struct {
        const char *chunk;
        const char *error;
    } cases[] = {
        {"X = matrix(2) * matrix(1, 2) * matrix(3)", "Nonconformal matrices"},
        {"X = 2 * matrix(2)", "Invalid operands"},
        {"matrix(2, 3).factor()", "Matrix must be square"},
        {"X = matrix(2, 2).solve()", "Wrong number of arguments"},
        {"X = matrix(2, 2).solve(5)", "Argument must be a matrix"},
        {"X = matrix(2, 3).solve(matrix(5))", "Matrix must be square"},
        {"X = matrix(2, 2).solve(matrix(5))", "Matrix is singular (zero pivot at row 1)"},
        {"X = matrix(2, 2, {1, 0, 0, 1}).solve(matrix(3))", "Dimension mismatch"},
        {"X = matrix(2, 2, {1, 0, 0, 1}).solve(matrix(1, 2))", "Dimension mismatch"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.chunk), c.error) << c.chunk;
}

} // namespace
