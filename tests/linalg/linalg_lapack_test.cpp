#include "linalg.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(LinalgDense, ProductReadsAndWritesThroughLeadingDimensions)
{
    /* A is the 2 x 3 block at row 1 of a 4 x 3 array, B is 3 x 2 in a
     * 5 x 2 array, C is the 2 x 2 block at row 1 of a 3 x 2 array (rows
     * from 0); the entries outside the blocks must be neither read (NaN
     * would spread) nor written. */
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> a = {NaN, 1, 4, NaN, NaN, 2, 5, NaN, NaN, 3, 6, NaN};
    std::vector<double> b = {7, 9, 11, NaN, NaN, 8, 10, 12, NaN, NaN};
    std::vector<double> c = {-1, NaN, NaN, -1, NaN, NaN};
    EXPECT_EQ(linalg_gemm(2, 2, 3, a.data() + 1, 4, b.data(), 5, c.data() + 1, 3), nullptr);
    /* [1 2 3; 4 5 6] [7 8; 9 10; 11 12] = [58 64; 139 154] */
    EXPECT_EQ(c, (std::vector<double>{-1, 58, 139, -1, 64, 154}));
}

TEST(LinalgDense, ProductOverAnEmptyInnerDimensionIsZeroAndEmptyResultsAreLeftAlone)
{
    std::vector<double> c(6, 5.0);
    EXPECT_EQ(linalg_gemm(2, 3, 0, nullptr, 2, nullptr, 0, c.data(), 2), nullptr);
    EXPECT_EQ(c, std::vector<double>(6, 0.0));
    double one = 1.0;
    EXPECT_EQ(linalg_gemm(0, 1, 1, nullptr, 0, &one, 1, nullptr, 0), nullptr);
    int zero_pivot = -1;
    EXPECT_EQ(linalg_lu_factor(0, nullptr, 0, nullptr, &zero_pivot), nullptr);
    EXPECT_EQ(zero_pivot, 0);
}

TEST(LinalgDense, FactorsWithRowExchangesAndSolves)
{
    /* A = [0 1; 2 3] needs the exchange of its rows: P A = [2 3; 0 1],
     * L = I, U = [2 3; 0 1]. */
    std::vector<double> A = {0, 2, 1, 3};
    int ipiv[2], zero_pivot = -1;
    EXPECT_EQ(linalg_lu_factor(2, A.data(), 2, ipiv, &zero_pivot), nullptr);
    EXPECT_EQ(zero_pivot, 0);
    EXPECT_EQ(ipiv[0], 2);
    EXPECT_EQ(ipiv[1], 2);
    EXPECT_EQ(A, (std::vector<double>{2, 0, 3, 1}));
    /* A x = b for b = (1, 8) and (2, 7): x = (2.5, 1) and (0.5, 2). */
    std::vector<double> B = {1, 8, 2, 7};
    EXPECT_EQ(linalg_lu_solve(2, 2, A.data(), 2, ipiv, B.data(), 2), nullptr);
    EXPECT_EQ(B, (std::vector<double>{2.5, 1, 0.5, 2}));
}

TEST(LinalgDense, ReportsTheFirstZeroPivot)
{
    /* [1 2 3; 2 4 6; 1 1 1] has rank 2. Pivoting takes row 2 first, which
     * clears row 1 entirely; the second step takes row 3 and leaves zero
     * in U(3, 3). Every step is exact in binary. */
    std::vector<double> A = {1, 2, 1, 2, 4, 1, 3, 6, 1};
    int ipiv[3], zero_pivot = 0;
    EXPECT_EQ(linalg_lu_factor(3, A.data(), 3, ipiv, &zero_pivot), nullptr);
    EXPECT_EQ(zero_pivot, 3);
    /* The zero matrix fails at its first column already. */
    std::vector<double> Z(4, 0.0);
    EXPECT_EQ(linalg_lu_factor(2, Z.data(), 2, ipiv, &zero_pivot), nullptr);
    EXPECT_EQ(zero_pivot, 1);
}

} // namespace
