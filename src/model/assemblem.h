/*
 * Assembly targets: the one channel through which element models exchange
 * values with global arrays. A model hands a target a list of global
 * variable numbers and a local array (or a local square matrix stored by
 * columns); the target scatters the local values into its global array,
 * gathers values out of it, or records prescribed values, depending on its
 * kind. Every target skips the global numbers at or above its size.
 */
#ifndef ASSEMBLEM_H
#define ASSEMBLEM_H

typedef void (*assemble_matrix_fun_t)(void *data, int *vars, int n, double *local);

/* A target: its kind-specific record, its operation and the record's release. */
typedef struct assemble_matrix_t {
    void *data;
    assemble_matrix_fun_t assemble;
    void (*destroy)(void *data);
} assemble_matrix_t;

/* Record of the prescribed-value kind; both arrays belong to the caller. */
typedef struct assemble_bc_t {
    double *data;
    char *has_bc;
    int n;
} assemble_bc_t;

void assemble_matrix_add(assemble_matrix_t *matrix, int *vars, int n, double *local);
void assemble_matrix_add1(assemble_matrix_t *matrix, int var, double local);
void assembler_matrix_free(assemble_matrix_t *matrix);

/* Target that sets displacements[v] = local[i] and has_bc[v] = 1 for v < n. */
assemble_matrix_t *assembler_bc(double *displacements, char *has_bc, int n);

/* Release a heap record (the destroy operation of the standard targets). */
void stdcall_free(void *data);

#endif
