/*
 * Compressed-column assembly target: builds an n x n sparse matrix from the
 * local square matrices that elements scatter, with no dense storage.
 *
 * While the calls follow the numbering closely (as a mesh's elements
 * mostly do: no call names a variable below the lowest of an earlier call,
 * and a call spans a bounded stretch of the numbering), the target sums
 * each call as it arrives into the columns still open, which share their
 * rows by groups of columns (a node's variables), and finishes a column
 * straight into the matrix's arrays as soon as a call names only higher
 * variables. Otherwise it records the calls from then on, each call's
 * served variables and its local entries between them, and
 * assembler_csc_compress builds the remaining sums from the columns so
 * far and the record: the row numbers of column c are the variables of
 * every call naming c, sorted, each once. Either way each value is the sum of the calls' entries in
 * call order, as the dense target sums them, and time and memory grow
 * with the number of entries, not with n^2. Calls made after compress add
 * their entries into the existing positions; one that couples a pair
 * outside the pattern is an internal error.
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

/* A target of size n, recording calls. */
assemble_matrix_t *assembler_csc(int n);
/* Builds the matrix from the recorded calls: later calls add values. */
void assembler_csc_compress(assemble_matrix_t *target);
/* The assembled matrix, which the caller releases with assembler_csc_free;
 * the target keeps nothing and serves no more calls. */
assemble_csc_t *assembler_csc_take(assemble_matrix_t *target);
void assembler_csc_free(assemble_csc_t *matrix);

#endif
