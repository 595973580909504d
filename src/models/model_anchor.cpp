/*
 * Holds one node in place by prescribing 0.0 for each of its position and rotation variables.
 * anchor_vars has to run before anchor_displace and anchor_output, which read the numbers it
 * stores.
 */
#include "model_anchor.h"

#include "mempool.h"
#include "mesh.h"
#include "netout.h"
#include "vars.h"

typedef struct anchor_t {
    element_t element;
    int node;
    int vars[6];
    double l;
    double w;
    double h;
} anchor_t;

static const char *const anchor_var_names[6] = {"x", "y", "z", "rx", "ry", "rz"};

static element_t *anchor_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    (void) model;
    // The memory comes from the mesh's pool, so the model registers no destroy operation.
    anchor_t *self = (anchor_t *) mempool_cget(mesh_pool(mesh), sizeof(anchor_t));
    self->element.model = modelfunc;
    self->element.data = self;

    mesh_param_get_nodes(mesh, &self->node, 1);
    material_t *material = mesh_param_get_material(mesh, "material");
    // The three sizes are kept for anchor_output; the clamping does not depend on them.
    self->l = mesh_param_get_number(mesh, material, "l");
    self->w = mesh_param_get_number(mesh, material, "w");
    self->h = mesh_param_get_number(mesh, material, "h");
    return &self->element;
}

static void anchor_vars(void *pself, vars_mgr_t vars)
{
    anchor_t *self = (anchor_t *) pself;
    // Each pass of the variable manager calls this again and overwrites the earlier numbers.
    for (int i = 0; i < 6; ++i)
        self->vars[i] = vars_node(vars, self->node, anchor_var_names[i]);
}

static void anchor_displace(void *pself, assemble_matrix_t *assembler)
{
    anchor_t *self = (anchor_t *) pself;
    for (int i = 0; i < 6; ++i)
        assemble_matrix_add1(assembler, self->vars[i], 0.0);
}

static void anchor_output(void *pself, netout_t *netout)
{
    anchor_t *self = (anchor_t *) pself;
    netout_string(netout, "model", "anchor");
    netout_int_matrix(netout, "node", &self->node, 1, 1);
    netout_double(netout, "l", self->l);
    netout_double(netout, "w", self->w);
    netout_double(netout, "h", self->h);
    netout_int_matrix(netout, "vars", self->vars, 1, 6);
}

void model_anchor_register(model_mgr_t self)
{
    // Slots left null, R and dR among them, are skipped by the dispatch, so the anchor adds no
    // force or stiffness of its own. A local table is enough because the registry copies it.
    model_element_t element = {};
    element.init = anchor_init;
    element.vars = anchor_vars;
    element.displace = anchor_displace;
    element.output = anchor_output;
    model_mgr_add_element(self, "anchor", &element);
}
