/*
 * Outside numerical libraries (LAPACK and BLAS, SuperLU, ARPACK) behind
 * one interface of the project's own types: plain arrays and sizes in,
 * the project's own opaque handles out. Nothing else in kavlo includes a
 * library header. The minimal configuration builds only linalg_none.cpp,
 * whose answers say that the library is not linked.
 */
#ifndef LINALG_H
#define LINALG_H

/* ---- Sparse LU factorization (SuperLU) ----
 *
 * A factorization of a square matrix given in compressed columns (0-based
 * column starts, row numbers and values, as the model core assembles it),
 * made once with a fill-reducing column ordering and partial pivoting and
 * then used for any number of right-hand sides. */
typedef struct superlu_struct *superlu_t;

/* Null when the sparse solver is linked, else the message that says it is not. */
const char *linalg_superlu_missing(void);

/* Factors the n x n matrix of nnz entries. The arrays are read, not kept.
 * Returns null when the matrix is singular to working precision, with
 * *zero_column set to the 0-based column of the first pivot that vanished
 * (exactly, or against the size of the column's own entries). */
superlu_t linalg_superlu_factor(int n, int nnz, const int *colptr, const int *rowind,
                                const double *values, int *zero_column);
/* Overwrites the n x nrhs array B (leading dimension ldb) with the solution X of A X = B. */
void linalg_superlu_solve(superlu_t self, int nrhs, double *B, int ldb);
int linalg_superlu_n(superlu_t self);
int linalg_superlu_nnz(superlu_t self);
void linalg_superlu_free(superlu_t self);

#endif
