/* The minimal configuration: every operation reports that its library is not linked. */
#include "linalg.h"

#include "kassert.h"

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

const char *linalg_sygv(int, double *, int, double *, int, double *, int *)
{
    return "Dense eigensolver not linked";
}

/* ---- Sparse LU factorization ----
 * Callers ask linalg_superlu_missing first, so no handle is ever made here. */
[[noreturn]] static void no_sparse_solver(void)
{
    kassert_fail("sparse solver not linked", __FILE_NAME__, __LINE__);
}

const char *linalg_superlu_missing(void)
{
    return "SuperLU library not linked";
}

superlu_t linalg_superlu_factor(int, int, const int *, const int *, const double *, int *)
{
    no_sparse_solver();
}

void linalg_superlu_solve(superlu_t, int, double *, int)
{
    no_sparse_solver();
}

int linalg_superlu_n(superlu_t)
{
    no_sparse_solver();
}

int linalg_superlu_nnz(superlu_t)
{
    no_sparse_solver();
}

void linalg_superlu_free(superlu_t)
{
    no_sparse_solver();
}

int linalg_superlu_definite(int, int, const int *, const int *, const double *)
{
    no_sparse_solver();
}

/* ---- Sparse eigenvalues ---- */
const char *linalg_arpack_missing(void)
{
    return "ARPACK library not linked";
}

const char *linalg_arpack_eigs(superlu_t, const linalg_csc *, double, int, double *, double *)
{
    no_sparse_solver();
}
