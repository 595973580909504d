/*
 * Outside numerical libraries (LAPACK and BLAS, SuperLU, ARPACK) behind
 * one interface of the project's own types: plain arrays and sizes in,
 * the project's own opaque handles out. Nothing else in kavlo includes a
 * library header. The minimal configuration builds only linalg_none.cpp,
 * whose answers say that the library is not linked.
 */
#ifndef LINALG_H
#define LINALG_H

/*
 * Dense linear algebra. A matrix is a column-major array of doubles with a
 * leading dimension ld >= its row count: entry (i, j), 0-based, is
 * a[j * ld + i]. Any size may be 0, and a leading dimension may then be 0
 * too. Each operation returns null when it has done its work; in a build
 * without the library it touches nothing and returns the text that the
 * script layer reports for it.
 */

/* C = A B, for A m x k, B k x n and C m x n; C shares no storage with A
 * or B. */
const char *linalg_gemm(int m, int n, int k, const double *A, int lda, const double *B,
                        int ldb, double *C, int ldc);

/* LU factorization with partial pivoting of the n x n matrix A, in place:
 * A is overwritten by the unit lower factor L (below the diagonal) and
 * the upper factor U, and row i was exchanged with row ipiv[i] (1-based,
 * n entries). *zero_pivot is 0, or the 1-based row of the first zero on
 * U's diagonal; the factors are then complete but unusable for a solve. */
const char *linalg_lu_factor(int n, double *A, int lda, int *ipiv, int *zero_pivot);

/* Overwrites the n x nrhs matrix B with the solution X of A X = B, from
 * the factors and pivots of a successful linalg_lu_factor. */
const char *linalg_lu_solve(int n, int nrhs, const double *A, int lda, const int *ipiv,
                            double *B, int ldb);

/* The generalized symmetric eigenproblem A z = lambda B z, A symmetric and
 * B symmetric positive definite, both n x n (only their lower triangles
 * are read). On return w holds the n eigenvalues in ascending order, A's
 * columns the eigenvectors, scaled so that Z^T B Z = I, and B its Cholesky
 * factor. *failed is 0, or 1 when B is not positive definite or the
 * iteration failed; A and w are then unusable. */
const char *linalg_sygv(int n, double *A, int lda, double *B, int ldb, double *w,
                        int *failed);

/* ---- Sparse LU factorization (SuperLU) ----
 *
 * A factorization of a square matrix given in compressed columns (0-based
 * column starts, row numbers and values, as the model core assembles it),
 * made once and then used for any number of right-hand sides. The matrix
 * is scaled to a unit diagonal and ordered for the pattern of A + A^T
 * (nested dissection); pivots stay on the diagonal while they are not
 * small against their column, and threshold partial pivoting takes over
 * where they are, so unsymmetric and indefinite matrices factor too. */
typedef struct superlu_struct *superlu_t;

/* Null when the sparse solver is linked, else the message that says it is not. */
const char *linalg_superlu_missing(void);

/* Factors the n x n matrix of nnz entries. The arrays are read, not kept.
 * Returns null when the matrix is singular to working precision, with
 * *zero_column set to the 0-based column of the first pivot that vanished
 * (exactly, or against the size of the column's own entries, scaled). */
superlu_t linalg_superlu_factor(int n, int nnz, const int *colptr, const int *rowind,
                                const double *values, int *zero_column);
/* Overwrites the n x nrhs array B (leading dimension ldb) with the solution X of A X = B. */
void linalg_superlu_solve(superlu_t self, int nrhs, double *B, int ldb);
int linalg_superlu_n(superlu_t self);
int linalg_superlu_nnz(superlu_t self);
void linalg_superlu_free(superlu_t self);
/* Whether the symmetric n x n matrix A, given as for linalg_superlu_factor,
 * is positive definite (1) or not (0), from an elimination in the same
 * order that keeps every pivot on the diagonal and finds them all above
 * 0 (a matrix that linalg_superlu_factor finds singular is not). */
int linalg_superlu_definite(int n, int nnz, const int *colptr, const int *rowind,
                            const double *values);

/* ---- Sparse symmetric eigenvalues (ARPACK) ----
 *
 * The nev eigenvalues of K z = lambda M z nearest to a shift sigma, by
 * Lanczos iteration on (K - sigma M)^-1 M, K and M symmetric and M
 * positive semi-definite (variables without mass have infinite
 * eigenvalues, which the shift never reaches). */

/* Null when the eigensolver is linked, else the message that says it is not. */
const char *linalg_arpack_missing(void);

/* A square matrix in compressed columns, 0-based, as linalg_superlu_factor reads it. */
typedef struct linalg_csc {
    int n;
    const int *colptr;
    const int *rowind;
    const double *values;
} linalg_csc;

/* factor: the factorization of K - sigma M; M: the mass matrix. Writes the
 * eigenvalues in ascending order to lambda (nev entries) and the
 * eigenvectors, M-orthonormal, to the columns of V (n x nev, leading
 * dimension n). Needs 0 < nev < n. Returns null, or a message that says
 * why the iteration failed. */
const char *linalg_arpack_eigs(superlu_t factor, const linalg_csc *M, double sigma, int nev,
                               double *lambda, double *V);

#endif
