/*
 * Assembler: applies the prescribed displacements that elements declare,
 * orders the variables active first, and assembles the residual R and the
 * tangent dR = cx dR/dx + cv dR/dv + ca dR/da over the active variables,
 * into dense column-major arrays or into compressed columns.
 */
#ifndef ASSEMBLE_H
#define ASSEMBLE_H

#include "assemblem_csc.h"
#include "mempool.h"
#include "vars.h"

typedef struct mesh_struct *mesh_t;

/* Fields are the assembler's own; other code only holds the handle. */
struct assembler_struct {
    mesh_t mesh;
    vars_mgr_t vars_mgr;
    int via_pool;
    int num_vars;
    int num_active;
    double *displacements;
};
typedef struct assembler_struct *assembler_t;

assembler_t assemble_create(mesh_t mesh);
assembler_t assemble_pcreate(mempool_t pool, mesh_t mesh);
void assemble_destroy(assembler_t self);
double *assemble_get_displacements(assembler_t self);
int assemble_get_active(assembler_t self);

void assemble_displace(assembler_t self);
void assemble_R(assembler_t self, double *x, double *v, double *a,
                double *R, int Rsize);
void assemble_dR(assembler_t self, double cx, double *x, double cv, double *v,
                 double ca, double *a, double *dR, int dRsize);
/* The same tangent over the first dRsize variables in compressed columns,
 * which the caller releases with assembler_csc_free. The elements' dR runs
 * once. */
assemble_csc_t *assemble_dR_csc(assembler_t self, double cx, double *x, double cv,
                                double *v, double ca, double *a, int dRsize);

#endif
