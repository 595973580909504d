/* The BLAS's thread count for one call, through OpenBLAS's own calls
 * where they are linked (weak references: null with another BLAS). */
#include "linalg_threads.h"

#include <algorithm>
#include <cmath>

extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" int openblas_get_num_threads(void) __attribute__((weak));

linalg_threads::linalg_threads(double flops) : saved(0)
{
    if (openblas_set_num_threads == nullptr || openblas_get_num_threads == nullptr)
        return;
    const int own = openblas_get_num_threads();
    const double useful = std::max(1.0, std::floor(flops / LINALG_THREADS_WORK));
    if (useful >= own)
        return;
    saved = own;
    openblas_set_num_threads((int)useful);
}

linalg_threads::~linalg_threads()
{
    if (saved > 0)
        openblas_set_num_threads(saved);
}
