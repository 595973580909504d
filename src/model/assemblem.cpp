/*
 * Passes calls on a target through its function pointers, and supplies the target that records
 * prescribed values, where a later value for the same variable replaces an earlier one.
 */
#include "assemblem.h"

#include "kassert.h"

#include <cstdlib>

void assemble_matrix_add(assemble_matrix_t *matrix, int *vars, int n, double *local)
{
    KASSERT(matrix != NULL && matrix->assemble != NULL);
    matrix->assemble(matrix->data, vars, n, local);
}

void assemble_matrix_add1(assemble_matrix_t *matrix, int var, double local)
{
    assemble_matrix_add(matrix, &var, 1, &local);
}

void assembler_matrix_free(assemble_matrix_t *matrix)
{
    KASSERT(matrix != NULL);
    // The record goes first, while the target still holds its pointer; a null destroy leaves the
    // record alone.
    if (matrix->destroy)
        matrix->destroy(matrix->data);
    std::free(matrix);
}

void stdcall_free(void *data)
{
    std::free(data);
}

static void bc_put(void *data, int *vars, int n, double *local)
{
    auto *bc = static_cast<assemble_bc_t *>(data);
    for (int i = 0; i < n; ++i) {
        // As unsigned, -1 becomes the largest value, so the one comparison below skips negative
        // numbers as well as those from n up.
        unsigned v = vars[i];
        if (v < unsigned(bc->n)) {
            bc->has_bc[v] = 1;
            bc->data[v] = local[i];
        }
    }
}

assemble_matrix_t *assembler_bc(double *displacements, char *has_bc, int n)
{
    auto *bc = static_cast<assemble_bc_t *>(std::malloc(sizeof(assemble_bc_t)));
    auto *matrix = static_cast<assemble_matrix_t *>(std::malloc(sizeof(assemble_matrix_t)));
    KASSERT(bc != NULL && matrix != NULL);
    *bc = {displacements, has_bc, n > 0 ? n : 0};  /* unsigned test in bc_put */
    *matrix = {bc, bc_put, stdcall_free};
    return matrix;
}
