/*
 * Checks that a scoped object lowers the BLAS thread count to suit an operation's flop estimate
 * and puts the earlier count back when its scope ends.
 */
#include "linalg.h"
#include "linalg_threads.h"

#include <gtest/gtest.h>

// Weak symbols are null when the linked BLAS lacks them, so the test can skip instead of failing
// to link.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" int openblas_get_num_threads(void) __attribute__((weak));

namespace {

TEST(LinalgThreads, SmallCallsRunOnOneThreadAndTheCountComesBack)
{
    if (openblas_set_num_threads == nullptr || openblas_get_num_threads == nullptr)
        GTEST_SKIP() << "the BLAS is not OpenBLAS";
    const int own = openblas_get_num_threads();
    openblas_set_num_threads(4);
    // 2.5 units of work give 2 threads, and 100 units stop at the 4 set above.
    struct {
        double flops;
        int threads;
    } cases[] = {
        {0, 1},
        {LINALG_THREADS_WORK * 0.99, 1},
        {LINALG_THREADS_WORK * 2.5, 2},
        {LINALG_THREADS_WORK * 100, 4},
    };
    for (const auto &c : cases) {
        {
            linalg_threads threads(c.flops);
            EXPECT_EQ(openblas_get_num_threads(), c.threads) << c.flops;
        }
        EXPECT_EQ(openblas_get_num_threads(), 4) << c.flops;
    }
    /* a product small enough for one thread leaves the count as it was */
    double a[4] = {1, 2, 3, 4}, c[4];
    EXPECT_EQ(linalg_gemm(2, 2, 2, a, 2, a, 2, c, 2), nullptr);
    EXPECT_EQ(openblas_get_num_threads(), 4);
    openblas_set_num_threads(own);
}

} // namespace
