/* Dense linear algebra through LAPACK and BLAS. */
#include "linalg.h"
#include "linalg_threads.h"

#include <cstddef>
#include <vector>

#include "kassert.h"

/* The Fortran entry points, arguments by reference; trailing hidden
 * lengths of the character arguments are passed as for one-character
 * strings. */
extern "C" {
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b,
            const int *ldb, const double *beta, double *c, const int *ldc, size_t,
            size_t);
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetrs_(const char *trans, const int *n, const int *nrhs, const double *a,
             const int *lda, const int *ipiv, double *b, const int *ldb, int *info,
             size_t);
void dsygvd_(const int *itype, const char *jobz, const char *uplo, const int *n, double *a,
             const int *lda, double *b, const int *ldb, double *w, double *work,
             const int *lwork, int *iwork, const int *liwork, int *info, size_t, size_t);
}

/* The libraries reject a leading dimension below 1 even for an empty
 * matrix, where it is never used. */
static int usable_ld(int ld)
{
    return ld < 1 ? 1 : ld;
}

const char *linalg_gemm(int m, int n, int k, const double *A, int lda, const double *B,
                        int ldb, double *C, int ldc)
{
    if (m == 0 || n == 0)
        return nullptr;
    const double one = 1.0, zero = 0.0;
    lda = usable_ld(lda);
    ldb = usable_ld(ldb);
    ldc = usable_ld(ldc);
    linalg_threads threads(2.0 * m * n * k);
    /* With k = 0 the product is all zeros, which beta = 0 writes. */
    dgemm_("N", "N", &m, &n, &k, &one, A, &lda, B, &ldb, &zero, C, &ldc, 1, 1);
    return nullptr;
}

const char *linalg_lu_factor(int n, double *A, int lda, int *ipiv, int *zero_pivot)
{
    int info = 0;
    lda = usable_ld(lda);
    linalg_threads threads(2.0 / 3 * n * n * n);
    dgetrf_(&n, &n, A, &lda, ipiv, &info);
    KASSERT(info >= 0);
    *zero_pivot = info > 0 ? info : 0;
    return nullptr;
}

const char *linalg_lu_solve(int n, int nrhs, const double *A, int lda, const int *ipiv,
                            double *B, int ldb)
{
    int info = 0;
    lda = usable_ld(lda);
    ldb = usable_ld(ldb);
    linalg_threads threads(2.0 * n * n * nrhs);
    dgetrs_("N", &n, &nrhs, A, &lda, ipiv, B, &ldb, &info, 1);
    KASSERT(info == 0);
    return nullptr;
}

const char *linalg_sygv(int n, double *A, int lda, double *B, int ldb, double *w, int *failed)
{
    *failed = 0;
    if (n == 0)
        return nullptr;
    const int itype = 1;
    int info = 0, lwork = -1, liwork = -1, iwork_size = 0;
    double work_size = 0;
    lda = usable_ld(lda);
    ldb = usable_ld(ldb);
    /* reduction to tridiagonal form and the back transformation */
    linalg_threads threads(10.0 * n * n * n);
    /* The first call only asks for the workspace sizes. */
    dsygvd_(&itype, "V", "L", &n, A, &lda, B, &ldb, w, &work_size, &lwork, &iwork_size,
            &liwork, &info, 1, 1);
    KASSERT(info == 0);
    lwork = (int)work_size;
    liwork = iwork_size;
    std::vector<double> work((size_t)lwork);
    std::vector<int> iwork((size_t)liwork);
    dsygvd_(&itype, "V", "L", &n, A, &lda, B, &ldb, w, work.data(), &lwork, iwork.data(),
            &liwork, &info, 1, 1);
    KASSERT(info >= 0);
    *failed = info > 0;
    return nullptr;
}
