/*
 * Variable manager: numbers the variables of a mesh by running every
 * element's vars operation in three passes (declaration of the nodal type
 * names, numbering by first request, renumbering after a permutation).
 * Numbers handed out count from 0; the tables store number + 1 so that 0
 * marks a variable without a number.
 */
#ifndef VARS_H
#define VARS_H

#include "dynarray.h"
#include "mempool.h"

typedef struct mesh_struct *mesh_t;

/* Fields are the variable manager's own; other code only holds the handle. */
struct vars_mgr_struct {
    dynarray_t var_types;     /* const char *, type names in order of declaration */
    int *node_vars;           /* (node - 1) * types + type -> number + 1 */
    int *branch_vars;         /* k-th branch variable -> number + 1 */
    int *elt_branch_vars;     /* element e owns branch_vars[v[e-1] .. v[e]-1] */
    int var_count;
    int branch_var_count;
    mesh_t mesh;
    mempool_t pool;
    int mode;                 /* 1 while declaring, 0 while numbering */
    int branch_var_size;      /* entries of branch_vars */
};
typedef struct vars_mgr_struct *vars_mgr_t;

/* Description of one variable, filled by vars_lookup. */
typedef struct vars_desc_t {
    const char *name;   /* type name of a nodal variable */
    int offset;         /* position among its element's branch variables */
    int parent;         /* node number (nodal) or element number (branch) */
    char type;          /* 'n' nodal, 'b' branch */
} vars_desc_t;

vars_mgr_t vars_create(mesh_t mesh);
void vars_destroy(vars_mgr_t self);
int vars_count(vars_mgr_t self);

void vars_get_vartypes(vars_mgr_t self);
void vars_assign(vars_mgr_t self);
void vars_permute(vars_mgr_t self, int *pi);

int vars_node(vars_mgr_t self, int node_id, const char *name);
int vars_branch(vars_mgr_t self, const char *name);

int vars_vartype(vars_mgr_t self, const char *name);
int vars_add_vartype(vars_mgr_t self, const char *name);

int vars_lookup_node(vars_mgr_t self, int node_id, const char *name);
int vars_lookup_branch(vars_mgr_t self, int elt_id, int var_number);
void vars_lookup(vars_mgr_t self, vars_desc_t *v);

#endif
