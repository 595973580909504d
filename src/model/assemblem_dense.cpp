/*
 * Moves an element's local entries to or from an array that the caller owns. Each factory hands
 * its routine to dense_create, which binds it to a small record of array, size and leading
 * dimension; the routine gets that record back as its data argument and skips variables outside
 * the size. The leading dimension matters only to the matrix routine.
 */
#include "assemblem_dense.h"

#include "kassert.h"

#include <cstdlib>

/* Global numbers are compared unsigned, so a stray negative one is skipped
 * too; this relies on the size never being negative (see dense_create). */
static inline bool served(const assemble_dense_t *d, int var)
{
    return unsigned(var) < unsigned(d->n);
}

static void dense_vector_put(void *data, int *vars, int n, double *local)
{
    auto *d = static_cast<assemble_dense_t *>(data);
    for (int i = 0; i < n; ++i)
        if (served(d, vars[i]))
            d->data[vars[i]] += local[i];
}

static void dense_vector_get(void *data, int *vars, int n, double *local)
{
    // Entries of local whose variable is not served keep the value they came with.
    auto *d = static_cast<assemble_dense_t *>(data);
    for (int i = 0; i < n; ++i)
        if (served(d, vars[i]))
            local[i] = d->data[vars[i]];
}

static void dense_matrix_put(void *data, int *vars, int n, double *local)
{
    auto *d = static_cast<assemble_dense_t *>(data);
    for (int i = 0; i < n; ++i) {
        if (!served(d, vars[i]))
            continue;
        // Local column i goes to global column vars[i]: with n = 2, vars = {3, 7} and ldA = 10,
        // local[2] is added to data[73]. The cast precedes the multiplication, so the product is
        // formed in long.
        double *column = d->data + (long) vars[i] * d->ldA;
        const double *lcolumn = local + (long) i * n;
        for (int j = 0; j < n; ++j)
            if (served(d, vars[j]))
                column[vars[j]] += lcolumn[j];
    }
}

static assemble_matrix_t *dense_create(double *data, int n, int ldA,
                                       assemble_matrix_fun_t assemble)
{
    auto *d = static_cast<assemble_dense_t *>(std::malloc(sizeof(assemble_dense_t)));
    auto *matrix = static_cast<assemble_matrix_t *>(std::malloc(sizeof(assemble_matrix_t)));
    KASSERT(d != NULL && matrix != NULL);
    *d = {data, n > 0 ? n : 0, ldA};  /* a negative size serves nothing */
    *matrix = {d, assemble, stdcall_free};
    return matrix;
}

assemble_matrix_t *assembler_dense_vector(double *data, int n, int ldA)
{
    return dense_create(data, n, ldA, dense_vector_put);
}

assemble_matrix_t *assembler_dense_getvector(double *data, int n, int ldA)
{
    return dense_create(data, n, ldA, dense_vector_get);
}

assemble_matrix_t *assembler_dense_matrix(double *data, int n, int ldA)
{
    return dense_create(data, n, ldA, dense_matrix_put);
}
