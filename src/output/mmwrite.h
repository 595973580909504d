/*
 * Matrix Market writer: a dense matrix in array form (values by columns)
 * and a compressed-column matrix in coordinate form (1-based row, column,
 * value per line, columns in order), every value with 17 significant
 * digits so that reading it back gives the same double. Both return 0, or
 * -1 when the stream reports a write error; the stream belongs to the
 * caller and is neither flushed nor closed.
 */
#ifndef MMWRITE_H
#define MMWRITE_H

#include <cstdio>

#include "assemblem_csc.h"

/* The m x n matrix whose entry (i, j), 0-based, is data[j * ld + i]. */
int mmwrite_dense(FILE *fp, int m, int n, int ld, const double *data);
int mmwrite_csc(FILE *fp, const assemble_csc_t *matrix);

#endif
