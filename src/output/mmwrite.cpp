/*
 * Prints a header, the sizes and then the entries column by column, and tests the stream's sticky
 * error flag once at the end instead of checking every print.
 */
#include "mmwrite.h"

int mmwrite_dense(FILE *fp, int m, int n, int ld, const double *data)
{
    std::fprintf(fp, "%%%%MatrixMarket matrix array real general\n%d %d\n", m, n);
    // j is widened first, so that j * ld is not an int product.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            std::fprintf(fp, "%.17g\n", data[(long)j * ld + i]);
    return std::ferror(fp) ? -1 : 0;
}

int mmwrite_csc(FILE *fp, const assemble_csc_t *A)
{
    std::fprintf(fp, "%%%%MatrixMarket matrix coordinate real general\n%d %d %d\n", A->n, A->n,
                 A->nnz);
    for (int j = 0; j < A->n; ++j)
        for (int p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            std::fprintf(fp, "%d %d %.17g\n", A->rowind[p] + 1, j + 1, A->values[p]);
    return std::ferror(fp) ? -1 : 0;
}
