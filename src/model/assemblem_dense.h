/*
 * Dense assembly targets over plain arrays of doubles owned by the caller:
 * an adding vector, a reading vector and an adding column-major matrix with
 * leading dimension ldA. Global numbers from 0 to n - 1 are served.
 */
#ifndef ASSEMBLEM_DENSE_H
#define ASSEMBLEM_DENSE_H

#include "assemblem.h"

typedef struct assemble_dense_t {
    double *data;
    int n;
    int ldA;
} assemble_dense_t;

assemble_matrix_t *assembler_dense_vector(double *data, int n, int ldA);
assemble_matrix_t *assembler_dense_getvector(double *data, int n, int ldA);
assemble_matrix_t *assembler_dense_matrix(double *data, int n, int ldA);

#endif
