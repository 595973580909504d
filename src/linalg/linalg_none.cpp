/* The minimal configuration: every operation reports that its library is not linked. */
#include "linalg.h"

/* The texts, trailing newlines included, are kept on purpose: the
 * end-to-end matrix case and the script binding tests pin them. */

const char *linalg_gemm(int, int, int, const double *, int, const double *, int, double *, int)
{
    return "Dense linear algebra routines not linked\n";
}

const char *linalg_lu_factor(int, double *, int, int *, int *)
{
    return "Dense linear algebra not linked\n";
}

const char *linalg_lu_solve(int, int, const double *, int, const int *, double *, int)
{
    return "Dense linear algebra libraries not linked\n";
}
