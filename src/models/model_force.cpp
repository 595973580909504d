/*
 * Applies constant values to named variables of one node, either as loads or as prescribed values.
 * Both models share one record and most callbacks: bc_init collects names and values, bc_vars
 * turns the names into variable indices, and bc_R or bc_displace adds the values at those indices.
 * The indices must therefore be assigned before anything is assembled or written out.
 */
#include "model_force.h"

#include <cstring>

#include "mempool.h"
#include "mesh.h"
#include "netout.h"
#include "vars.h"

/* One record for both models; the operation table decides whether the
 * values are loads (R) or prescribed values (displace). */
typedef struct bc_t {
    element_t element;
    const char *model;
    int node;
    int *vars;
    const char **var_names;
    double *var_values;
    int num_vars;
} bc_t;

static element_t *bc_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    mempool_t pool = mesh_pool(mesh);
    bc_t *self = (bc_t *) mempool_cget(pool, sizeof(bc_t));
    self->element.model = modelfunc;
    self->element.data = self;
    self->model = model;

    mesh_param_get_nodes(mesh, &self->node, 1);

    int n = mesh_num_params(mesh);
    // Room for every parameter of the statement is an upper bound, since "model" is left out
    // below.
    self->vars = (int *) mempool_cget(pool, n * (int) sizeof(int));
    self->var_names = (const char **) mempool_cget(pool, n * (int) sizeof(const char *));
    self->var_values = (double *) mempool_cget(pool, n * (int) sizeof(double));
    for (int j = 0; j < n; ++j) {
        mesh_param_t *param = mesh_param(mesh, j);
        if (std::strcmp(param->name, "model") == 0)
            continue;
        // num_vars, not j, indexes the arrays, so a skipped parameter leaves no hole: x=2, model,
        // y=3 fills slots 0 and 1. Nothing here sets num_vars to zero first; the count relies on
        // the pool handing out cleared memory.
        self->var_names[self->num_vars] = param->name;
        self->var_values[self->num_vars] = mesh_param_number(mesh, param);
        ++self->num_vars;
    }
    return &self->element;
}

static void bc_vars(void *pself, vars_mgr_t vars)
{
    bc_t *self = (bc_t *) pself;
    for (int i = 0; i < self->num_vars; ++i)
        self->vars[i] = vars_node(vars, self->node, self->var_names[i]);
}

static void bc_displace(void *pself, assemble_matrix_t *assembler)
{
    bc_t *self = (bc_t *) pself;
    assemble_matrix_add(assembler, self->vars, self->num_vars, self->var_values);
}

static void bc_R(void *pself, assemble_matrix_t *R,
                 assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    (void) x;
    (void) v;
    (void) a;
    bc_t *self = (bc_t *) pself;
    // The load is the same for any x, v and a, so "force" has no derivative to offer and sets no
    // dR.
    assemble_matrix_add(R, self->vars, self->num_vars, self->var_values);
}

static void bc_output(void *pself, netout_t *netout)
{
    bc_t *self = (bc_t *) pself;
    netout_string(netout, "model", self->model);
    netout_int_matrix(netout, "node", &self->node, 1, 1);
    netout_int_matrix(netout, "vars", self->vars, 1, self->num_vars);
    for (int i = 0; i < self->num_vars; ++i)
        netout_double(netout, self->var_names[i], self->var_values[i]);
}

void model_force_register(model_mgr_t self)
{
    model_element_t force = {};
    force.init = bc_init;
    force.vars = bc_vars;
    force.R = bc_R;
    force.output = bc_output;
    model_mgr_add_element(self, "force", &force);

    model_element_t displace = {};
    displace.init = bc_init;
    displace.vars = bc_vars;
    displace.displace = bc_displace;
    displace.output = bc_output;
    model_mgr_add_element(self, "displace", &displace);
}
