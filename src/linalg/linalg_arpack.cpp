/* Sparse symmetric eigenvalues through ARPACK, in its shift-invert mode. */
#include "linalg.h"
#include "linalg_threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

#include "kassert.h"

extern "C" {
void dsaupd_(int *ido, const char *bmat, const int *n, const char *which, const int *nev,
             const double *tol, double *resid, const int *ncv, double *v, const int *ldv,
             int *iparam, int *ipntr, double *workd, double *workl, const int *lworkl,
             int *info, size_t, size_t);
void dseupd_(const int *rvec, const char *howmny, int *select, double *d, double *z,
             const int *ldz, const double *sigma, const char *bmat, const int *n,
             const char *which, const int *nev, const double *tol, double *resid,
             const int *ncv, double *v, const int *ldv, int *iparam, int *ipntr, double *workd,
             double *workl, const int *lworkl, int *info, size_t, size_t, size_t);
}

/* Lanczos vectors kept: twice the wanted count and at least this many,
 * which keeps the restarts few for the handful of modes analyses ask for. */
static const int MIN_LANCZOS_VECTORS = 20;
static const int MAX_RESTARTS = 1000;
/* ARPACK's reverse-communication requests. */
enum { OP_START = -1, OP_SOLVE = 1, OP_MASS = 2 };

const char *linalg_arpack_missing(void)
{
    return nullptr;
}

/* y = scale M x. */
static void mass_product(const linalg_csc *M, double scale, const double *x, double *y)
{
    std::fill(y, y + M->n, 0.0);
    for (int j = 0; j < M->n; ++j)
        for (int p = M->colptr[j]; p < M->colptr[j + 1]; ++p)
            y[M->rowind[p]] += scale * M->values[p] * x[j];
}

/* 1 / the largest entry of M in magnitude, or 1 for a zero M. */
static double unit_scale(const linalg_csc *M)
{
    double big = 0;
    for (int p = 0; p < M->colptr[M->n]; ++p)
        big = std::max(big, std::fabs(M->values[p]));
    return big > 0 ? 1 / big : 1;
}

const char *linalg_arpack_eigs(superlu_t factor, const linalg_csc *M, double sigma, int nev,
                               double *lambda, double *V)
{
    const int n = M->n;
    KASSERT(0 < nev && nev < n && linalg_superlu_n(factor) == n);
    const int ncv = std::min(n, std::max(2 * nev + 1, MIN_LANCZOS_VECTORS));
    const int lworkl = ncv * (ncv + 8);
    const double tol = 0; /* machine precision */
    /* The iteration runs on scale M, whose entries are near 1: some of
     * ARPACK's tests are absolute, and a device's masses are tiny. The
     * eigenvalues of K z = mu (scale M) z are lambda / scale. */
    const double scale = unit_scale(M), shift = sigma / scale;
    std::vector<double> resid(n), v((size_t)n * ncv), workd(3 * (size_t)n), workl(lworkl);
    int iparam[11] = {1, 0, MAX_RESTARTS, 1, 0, 0, 3, 0, 0, 0, 0}, ipntr[11] = {0};
    int ido = 0, info = 0;
    /* the iteration's products are on vectors and thin blocks */
    linalg_threads threads;
    for (;;) {
        dsaupd_(&ido, "G", &n, "LM", &nev, &tol, resid.data(), &ncv, v.data(), &n, iparam,
                ipntr, workd.data(), workl.data(), &lworkl, &info, 1, 2);
        if (ido != OP_START && ido != OP_SOLVE && ido != OP_MASS)
            break;
        /* ARPACK's pointers into workd are 1-based. */
        double *x = &workd[ipntr[0] - 1], *y = &workd[ipntr[1] - 1];
        if (ido == OP_START) {
            mass_product(M, scale, x, y);
            linalg_superlu_solve(factor, 1, y, n);
        } else if (ido == OP_SOLVE) {
            std::copy(&workd[ipntr[2] - 1], &workd[ipntr[2] - 1] + n, y);
            linalg_superlu_solve(factor, 1, y, n);
        } else {
            mass_product(M, scale, x, y);
        }
    }
    if (info == 1)
        return "Lanczos iteration did not converge";
    if (info != 0)
        return "Lanczos iteration failed";
    const int rvec = 1;
    std::vector<int> select(ncv);
    std::vector<double> d(nev), z((size_t)n * nev);
    dseupd_(&rvec, "A", select.data(), d.data(), z.data(), &n, &shift, "G", &n, "LM", &nev,
            &tol, resid.data(), &ncv, v.data(), &n, iparam, ipntr, workd.data(), workl.data(),
            &lworkl, &info, 1, 1, 2);
    if (info != 0)
        return "Lanczos iteration failed";
    std::vector<int> order(nev);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return d[a] < d[b]; });
    for (int k = 0; k < nev; ++k) {
        lambda[k] = d[order[k]] * scale;
        /* z^T (scale M) z = 1 */
        for (int i = 0; i < n; ++i)
            V[(size_t)k * n + i] = z[(size_t)order[k] * n + i] * std::sqrt(scale);
    }
    return nullptr;
}
