/*
 * Compressed-column assembly target: builds an n x n sparse matrix from the
 * local square matrices that elements scatter, with no dense storage.
 *
 * The target works in two passes over the same element calls. In its
 * pattern pass it only records which served variables each call couples;
 * assembler_csc_compress then turns those lists into sorted row numbers
 * per column (every pair of variables of one call is an entry, repeats
 * counted once) with zero values. In its value pass each call adds its
 * local entries into the existing positions, in call order. Time and
 * memory grow with the number of entries, not with n^2. A value-pass call
 * that couples a pair the pattern pass did not see is an internal error.
 */
#ifndef ASSEMBLEM_CSC_H
#define ASSEMBLEM_CSC_H

#include "assemblem.h"

/* A square matrix in compressed columns, 0-based: the entries of column j
 * are at positions colptr[j] to colptr[j + 1] - 1, with increasing row
 * numbers in rowind and their values in values. */
typedef struct assemble_csc_t {
    int n;
    int nnz;
    int *colptr;     /* n + 1 entries */
    int *rowind;     /* nnz entries */
    double *values;  /* nnz entries */
} assemble_csc_t;

/* A target of size n in its pattern pass. */
assemble_matrix_t *assembler_csc(int n);
/* Ends the pattern pass: later calls on the target add values. */
void assembler_csc_compress(assemble_matrix_t *target);
/* The assembled matrix, which the caller releases with assembler_csc_free;
 * the target keeps nothing and serves no more calls. */
assemble_csc_t *assembler_csc_take(assemble_matrix_t *target);
void assembler_csc_free(assemble_csc_t *matrix);

#endif
