/*
 * Stores what a statement contained and plays it back, which lets parsing, parameter lookup and
 * output be checked without any physics. Both init functions copy the statement's parameters into
 * pool memory through copy_params, and both output functions print them through print_params. The
 * material can also answer lookups by name, passing on what it does not know to its parent.
 * Neither model sets callbacks for variables or assembly.
 */
#include "model_test.h"

#include <cstring>

#include "mempool.h"
#include "mesh.h"
#include "netout.h"

typedef struct model_test_element_t {
    element_t element;
    const char *model;
    int *nodes;
    int num_nodes;
    // Pool-allocated array of num_params records, in statement order; their strings and matrix
    // data are not owned here.
    mesh_param_t *params;
    int num_params;
} model_test_element_t;

typedef struct model_test_material_t {
    material_t material;
    const char *model;
    mesh_param_t *params;
    int num_params;
    // Stays NULL when the statement names no parent, which ends the lookup chain; this relies on
    // the pool returning cleared memory.
    material_t *parent;
} model_test_material_t;

/* Copies of the current statement's parameters; names, strings and matrix
 * data stay shared with the mesh. */
static mesh_param_t *copy_params(mesh_t mesh, int *num_params)
{
    int n = mesh_num_params(mesh);
    mesh_param_t *params = (mesh_param_t *) mempool_cget(mesh_pool(mesh),
                                                         n * (int) sizeof(mesh_param_t));
    // Plain struct assignment copies the tag, the name pointer and the value. The element or
    // material can then read its own records later, as long as the shared strings and matrix data
    // live on.
    for (int i = 0; i < n; ++i)
        params[i] = *mesh_param(mesh, i);
    *num_params = n;
    return params;
}

static element_t *test_element_init(mesh_t mesh, const char *name,
                                    model_element_t *modelfunc)
{
    model_test_element_t *self = (model_test_element_t *)
        mempool_cget(mesh_pool(mesh), sizeof(model_test_element_t));
    self->element.model = modelfunc;
    self->element.data = self;
    // Only the pointer is kept, so the name must outlive the element.
    self->model = name;

    // The count comes first because it sizes the array; unlike the physical models, this one takes
    // however many nodes the statement lists.
    self->num_nodes = mesh_num_param_nodes(mesh);
    self->nodes = (int *) mempool_cget(mesh_pool(mesh), self->num_nodes * (int) sizeof(int));
    for (int i = 0; i < self->num_nodes; ++i)
        self->nodes[i] = mesh_param_node(mesh, i);

    self->params = copy_params(mesh, &self->num_params);
    return &self->element;
}

static material_t *test_material_init(mesh_t mesh, const char *name,
                                      model_material_t *modelfunc)
{
    model_test_material_t *self = (model_test_material_t *)
        mempool_cget(mesh_pool(mesh), sizeof(model_test_material_t));
    self->material.model = modelfunc;
    self->material.data = self;
    self->model = name;
    self->params = copy_params(mesh, &self->num_params);

    mesh_param_t *parent = mesh_param_byname(mesh, NULL, "parent");
    // The parent is resolved once, here, so later lookups need no mesh.
    if (parent)
        self->parent = mesh_param_material(mesh, parent);
    return &self->material;
}

// Searches the material's own parameters from the front, so the first of two equal names wins, and
// then asks the parent, which may in turn ask its own. A child with w=2 under a parent with w=5
// and h=3 answers w with 2 and h with 3. The result points into the stored array and is not a
// copy; NULL means that nobody in the chain has the name.
static mesh_param_t *test_material_param(void *pself, const char *name)
{
    model_test_material_t *self = (model_test_material_t *) pself;
    for (int i = 0; i < self->num_params; ++i)
        if (std::strcmp(self->params[i].name, name) == 0)
            return &self->params[i];
    if (self->parent)
        return material_param(self->parent, name);
    return NULL;
}

static void print_nodes(model_test_element_t *self, netout_t *netout)
{
    netout_int_matrix(netout, "nodes", self->nodes, 1, self->num_nodes);
}

static void print_params(int num_params, mesh_param_t *params, netout_t *netout)
{
    for (int i = 0; i < num_params; ++i) {
        mesh_param_t *p = &params[i];
        // The tag tells which member of val is valid, so it must be checked before reading.
        switch (p->tag) {
        case MESH_PARAM_NUMBER:
            netout_double(netout, p->name, p->val.d);
            break;
        case MESH_PARAM_STRING:
            netout_string(netout, p->name, p->val.s);
            break;
        case MESH_PARAM_MATRIX:
            netout_double_matrix(netout, p->name, p->val.m.data, p->val.m.m, p->val.m.n);
            break;
        // A parameter of another kind still appears under its name, with a placeholder as its
        // value.
        default:
            netout_string(netout, p->name, "???");
            break;
        }
    }
}

static void output_element(void *pself, netout_t *netout)
{
    model_test_element_t *self = (model_test_element_t *) pself;
    netout_string(netout, "model", self->model);
    print_nodes(self, netout);
    print_params(self->num_params, self->params, netout);
}

/* A material built without a model name writes an empty name. */
static void output_material(void *pself, netout_t *netout)
{
    model_test_material_t *self = (model_test_material_t *) pself;
    netout_string(netout, "model", self->model ? self->model : "");
    print_params(self->num_params, self->params, netout);
}

void model_test_register(model_mgr_t self)
{
    model_element_t element = {};
    element.init = test_element_init;
    element.output = output_element;
    model_mgr_add_element(self, "test", &element);

    model_material_t material = {};
    material.init = test_material_init;
    material.param = test_material_param;
    material.output = output_material;
    // The NULL name registers this as the model for materials that name none, and that is the case
    // in which output_material finds no model name.
    model_mgr_add_material(self, NULL, &material);
}
