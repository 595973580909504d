/* Sparse LU factorization through SuperLU. */
#include "linalg.h"
#include "linalg_order.h"
#include "linalg_threads.h"

#include "kassert.h"

#include <superlu/slu_ddefs.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

/* A pivot counts as zero when it is below this multiple of the largest
 * entry of its column in the scaled matrix: rounding leaves a few units of the
 * last place of the column's entries where exact elimination would leave
 * 0, as for the rigid motions of a part that nothing holds. */
static const double ZERO_PIVOT = 256 * DBL_EPSILON;

/* The factors are those of D A D, with D the diagonal of scale: every
 * diagonal entry of the scaled matrix is 1 in magnitude (where A's is
 * not 0), so that a threshold on diagonal pivots means the same in every
 * column whatever the units of its variable. */
struct superlu_struct {
    int n;
    int nnz;
    SuperMatrix L, U;
    std::vector<int> perm_c, perm_r;
    std::vector<double> scale;
};

const char *linalg_superlu_missing(void)
{
    return NULL;
}

/* The diagonal entry of U in column j of the permuted matrix. It lies in
 * the supernode of L holding column j, whose first rows are the
 * supernode's own columns in order. */
static double u_diagonal(const SuperMatrix *L, int j)
{
    const SCformat *store = (const SCformat *) L->Store;
    int first = store->sup_to_col[store->col_to_sup[j]];
    return ((const double *) store->nzval)[store->nzval_colptr[j] + (j - first)];
}

/* The pivot of column j of A would count as zero. */
static double zero_pivot_bound(const int *colptr, const double *values, int j)
{
    double largest = 0;
    for (int p = colptr[j]; p < colptr[j + 1]; ++p)
        largest = std::fmax(largest, std::fabs(values[p]));
    return ZERO_PIVOT * largest;
}

/* The column of A (0-based) whose pivot vanished first, or -1. */
static int first_zero_pivot(const superlu_struct *F, const int *colptr, const double *values)
{
    int found = -1, position = F->n;
    for (int j = 0; j < F->n; ++j) {
        int at = F->perm_c[j];
        if (at < position &&
            std::fabs(u_diagonal(&F->L, at)) <= zero_pivot_bound(colptr, values, j)) {
            found = j;
            position = at;
        }
    }
    return found;
}

/* A diagonal pivot is taken while it is at least this fraction of the
 * largest entry left in its column; below that, partial pivoting picks
 * another row. The tangents of elastic structures, scaled, keep every
 * pivot on the diagonal, where the ordering on A + A^T put it. */
static const double DIAGONAL_PIVOT = 0.1;
/* Columns updated together: wider panels cost more in work arrays of
 * panel x n entries, which the short columns of beam tangents do not
 * repay. */
static const int PANEL_SIZE = 8;
/* No relaxed supernodes: the ordering's leaves already give supernodes of
 * whole nodes, and merging small subtrees of the elimination tree into
 * dense blocks only adds work (1.6 times the time on a beam chain). */
static const int RELAXED_SUPERNODE = 1;

static void factor(superlu_struct *F, int nnz, const int *colptr, const int *rowind,
                   const double *values, double diagonal_pivot)
{
    /* SuperLU works column by column with many small BLAS calls, which
     * threads slow down by two orders of magnitude (a 15 000-variable
     * grid: 40 s instead of 0.35 s on 15 threads) */
    linalg_threads single;
    superlu_options_t options;
    set_default_options(&options);
    options.ColPerm = MY_PERMC;
    options.SymmetricMode = YES;
    options.DiagPivotThresh = diagonal_pivot;
    SuperMatrix A, AC;
    /* SuperLU reads but never writes the matrix it factors. */
    dCreate_CompCol_Matrix(&A, F->n, F->n, nnz, const_cast<double *>(values),
                           const_cast<int *>(rowind), const_cast<int *>(colptr),
                           SLU_NC, SLU_D, SLU_GE);
    F->perm_c.resize(F->n);
    F->perm_r.resize(F->n);
    std::vector<int> etree(F->n);
    /* perm_r holds the order of elimination until dgstrf fills it */
    linalg_order_dissect(F->n, colptr, rowind, F->perm_r.data());
    for (int k = 0; k < F->n; ++k)
        F->perm_c[F->perm_r[k]] = k;
    sp_preorder(&options, &A, F->perm_c.data(), etree.data(), &AC);
    SuperLUStat_t stat;
    StatInit(&stat);
    GlobalLU_t glu;
    int info = 0;
    dgstrf(&options, &AC, RELAXED_SUPERNODE, PANEL_SIZE, etree.data(), NULL, 0, F->perm_c.data(),
           F->perm_r.data(), &F->L, &F->U, &glu, &stat, &info);
    StatFree(&stat);
    Destroy_CompCol_Permuted(&AC);
    Destroy_SuperMatrix_Store(&A);
    /* Above n, info reports exhausted memory; up to n, an exact zero
     * pivot, which first_zero_pivot finds again. */
    KASSERT(info <= F->n);
}

/* The matrix with a stored zero on every diagonal place that has no entry
 * (rows sorted in each column), in the vectors given; false when nothing
 * is missing. Pivoting in SuperLU needs a candidate row in every column,
 * which a matrix without a structural zero on its diagonal always has. */
static bool fill_diagonal(int n, const int *colptr, const int *rowind, const double *values,
                          std::vector<int> &cp, std::vector<int> &ri, std::vector<double> &v)
{
    auto has_diagonal = [&](int j) {
        return std::binary_search(rowind + colptr[j], rowind + colptr[j + 1], j);
    };
    int j = 0;
    while (j < n && has_diagonal(j))
        ++j;
    if (j == n)
        return false;
    cp.assign(1, 0);
    for (j = 0; j < n; ++j) {
        bool missing = !has_diagonal(j);
        for (int p = colptr[j]; p <= colptr[j + 1]; ++p) {
            if (missing && (p == colptr[j + 1] || rowind[p] > j)) {
                ri.push_back(j);
                v.push_back(0.0);
                missing = false;
            }
            if (p < colptr[j + 1]) {
                ri.push_back(rowind[p]);
                v.push_back(values[p]);
            }
        }
        cp.push_back(int(ri.size()));
    }
    return true;
}

/* The scale of each variable, 1 / sqrt |a_jj| (of the column's largest
 * entry where the diagonal one is 0; 1 for an empty column), and the
 * values of D A D. */
static void scale_matrix(int n, const int *colptr, const int *rowind, const double *values,
                         std::vector<double> &d, std::vector<double> &scaled)
{
    d.assign(n, 1.0);
    for (int j = 0; j < n; ++j) {
        double diagonal = 0, largest = 0;
        for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
            largest = std::fmax(largest, std::fabs(values[p]));
            if (rowind[p] == j)
                diagonal = std::fabs(values[p]);
        }
        double size = diagonal > 0 ? diagonal : largest;
        if (size > 0)
            d[j] = 1 / std::sqrt(size);
    }
    scaled.resize(colptr[n]);
    for (int j = 0; j < n; ++j)
        for (int p = colptr[j]; p < colptr[j + 1]; ++p)
            scaled[p] = d[rowind[p]] * values[p] * d[j];
}

/* F's factors of A, scaled, with a stored zero on every diagonal place
 * that A lacks; the scaled matrix is left in the vectors. */
static superlu_struct *factor_scaled(int n, int nnz, const int *colptr, const int *rowind,
                                     const double *values, double diagonal_pivot,
                                     std::vector<int> &cp, std::vector<int> &ri,
                                     std::vector<double> &scaled)
{
    KASSERT(n >= 0 && nnz >= 0);
    auto *F = new superlu_struct{};
    F->n = n;
    F->nnz = nnz;
    if (n == 0)
        return F;
    std::vector<double> v;
    if (fill_diagonal(n, colptr, rowind, values, cp, ri, v)) {
        colptr = cp.data();
        rowind = ri.data();
        values = v.data();
    } else {
        cp.assign(colptr, colptr + n + 1);
        ri.assign(rowind, rowind + colptr[n]);
    }
    scale_matrix(n, colptr, rowind, values, F->scale, scaled);
    factor(F, cp[n], cp.data(), ri.data(), scaled.data(), diagonal_pivot);
    return F;
}

superlu_t linalg_superlu_factor(int n, int nnz, const int *colptr, const int *rowind,
                                const double *values, int *zero_column)
{
    std::vector<int> cp, ri;
    std::vector<double> scaled;
    superlu_t F = factor_scaled(n, nnz, colptr, rowind, values, DIAGONAL_PIVOT, cp, ri, scaled);
    if (n == 0)
        return F;
    *zero_column = first_zero_pivot(F, cp.data(), scaled.data());
    if (*zero_column >= 0) {
        linalg_superlu_free(F);
        return NULL;
    }
    return F;
}

/* With a threshold of 0 a diagonal pivot is taken whenever it is not 0,
 * so the elimination is the symmetric one, D A D = L diag(u) L^T in the
 * permuted order. A symmetric matrix is positive definite exactly when
 * every pivot of that elimination is positive; a pivot of 0, which moves
 * the pivot off the diagonal, or below 0 shows that it is not, and so
 * does one that counts as zero for linalg_superlu_factor (a singular
 * matrix, rounded). The scaling is a congruence and keeps the signs. */
int linalg_superlu_definite(int n, int nnz, const int *colptr, const int *rowind,
                            const double *values)
{
    std::vector<int> cp, ri;
    std::vector<double> scaled;
    superlu_t F = factor_scaled(n, nnz, colptr, rowind, values, 0.0, cp, ri, scaled);
    bool definite = true;
    for (int j = 0; j < n && definite; ++j)
        definite = F->perm_r[j] == F->perm_c[j] &&
                   u_diagonal(&F->L, F->perm_c[j]) > zero_pivot_bound(cp.data(), scaled.data(), j);
    linalg_superlu_free(F);
    return definite;
}

/* The factors' own storage, read in place. L: supernodes, each a dense
 * block of its columns over its rows (the supernode's own columns first,
 * in order, then rows below, all numbered after the row exchanges),
 * holding the unit lower factor and, in the top square, the upper one. U:
 * the rest of the upper factor by columns, rows above the supernode. */
struct factor_view {
    const SCformat *l;
    const NCformat *u;
    const double *lval, *uval;
};

/* Right-hand sides solved together, in one pass over the factors. */
static const int BLOCK = 8;

/* L Y = B in place for W right-hand sides, stored by rows (entry (i, q)
 * at y[i * W + q]), supernode by supernode; the rows below each
 * supernode are gathered in work first and scattered once. */
template <int W> static void forward(const factor_view &f, double *y, double *work)
{
    for (int s = 0; s <= f.l->nsuper; ++s) {
        int first = f.l->sup_to_col[s], cols = f.l->sup_to_col[s + 1] - first;
        int rows = f.l->rowind_colptr[first + 1] - f.l->rowind_colptr[first];
        const double *block = f.lval + f.l->nzval_colptr[first];
        const int *below = f.l->rowind + f.l->rowind_colptr[first] + cols;
        std::fill(work, work + (size_t)(rows - cols) * W, 0.0);
        for (int c = 0; c < cols; ++c) {
            const double *col = block + (size_t)c * rows, *x = y + (size_t)(first + c) * W;
            for (int r = c + 1; r < cols; ++r)
                for (int q = 0; q < W; ++q)
                    y[(size_t)(first + r) * W + q] -= col[r] * x[q];
            for (int r = cols; r < rows; ++r)
                for (int q = 0; q < W; ++q)
                    work[(size_t)(r - cols) * W + q] += col[r] * x[q];
        }
        for (int r = 0; r < rows - cols; ++r)
            for (int q = 0; q < W; ++q)
                y[(size_t)below[r] * W + q] -= work[(size_t)r * W + q];
    }
}

/* U X = Y in place, from the last supernode up. */
template <int W> static void backward(const factor_view &f, double *y)
{
    for (int s = f.l->nsuper; s >= 0; --s) {
        int first = f.l->sup_to_col[s], cols = f.l->sup_to_col[s + 1] - first;
        int rows = f.l->rowind_colptr[first + 1] - f.l->rowind_colptr[first];
        const double *block = f.lval + f.l->nzval_colptr[first];
        for (int c = cols - 1; c >= 0; --c) {
            const double *col = block + (size_t)c * rows;
            double *x = y + (size_t)(first + c) * W;
            for (int q = 0; q < W; ++q)
                x[q] /= col[c];
            for (int r = 0; r < c; ++r)
                for (int q = 0; q < W; ++q)
                    y[(size_t)(first + r) * W + q] -= col[r] * x[q];
        }
        for (int j = first; j < first + cols; ++j)
            for (int p = f.u->colptr[j]; p < f.u->colptr[j + 1]; ++p)
                for (int q = 0; q < W; ++q)
                    y[(size_t)f.u->rowind[p] * W + q] -= f.uval[p] * y[(size_t)j * W + q];
    }
}

/* The W columns of B from the one B points at, solved in place. */
template <int W> static void solve_columns(const superlu_struct *F, double *B, int ldb,
                                           std::vector<double> &y, std::vector<double> &work)
{
    factor_view f;
    f.l = (const SCformat *)F->L.Store;
    f.u = (const NCformat *)F->U.Store;
    f.lval = (const double *)f.l->nzval;
    f.uval = (const double *)f.u->nzval;
    const int n = F->n;
    y.resize((size_t)n * W);
    work.resize((size_t)n * W);
    /* (D A D)^-1 = D^-1 A^-1 D^-1, so x = D (D A D)^-1 D b; row i of A
     * became row perm_r[i] of the factors, column j column perm_c[j] */
    for (int q = 0; q < W; ++q)
        for (int i = 0; i < n; ++i)
            y[(size_t)F->perm_r[i] * W + q] = F->scale[i] * B[(size_t)q * ldb + i];
    forward<W>(f, y.data(), work.data());
    backward<W>(f, y.data());
    for (int q = 0; q < W; ++q)
        for (int j = 0; j < n; ++j)
            B[(size_t)q * ldb + j] = F->scale[j] * y[(size_t)F->perm_c[j] * W + q];
}

/* The substitutions are written out rather than left to dgstrs, whose
 * BLAS calls on the small blocks of one right-hand side cost three times
 * the memory traffic of reading the factors, which is all a solve needs:
 * Lanczos iterations are made of such solves. Several right-hand sides
 * go through the factors BLOCK at a time. */
void linalg_superlu_solve(superlu_t self, int nrhs, double *B, int ldb)
{
    if (self->n == 0)
        return;
    std::vector<double> y, work;
    int r = 0;
    for (; r + BLOCK <= nrhs; r += BLOCK)
        solve_columns<BLOCK>(self, B + (size_t)r * ldb, ldb, y, work);
    for (; r < nrhs; ++r)
        solve_columns<1>(self, B + (size_t)r * ldb, ldb, y, work);
}

int linalg_superlu_n(superlu_t self)
{
    return self->n;
}

int linalg_superlu_nnz(superlu_t self)
{
    return self->nnz;
}

void linalg_superlu_free(superlu_t self)
{
    if (self->n > 0) {
        Destroy_SuperNode_Matrix(&self->L);
        Destroy_CompCol_Matrix(&self->U);
    }
    delete self;
}
