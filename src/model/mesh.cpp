/*
 * Keeps the nodes, materials and elements of a netlist and the parameters of the statement being
 * read. A loader queues a statement's parameters and node numbers, then adds an element or
 * material, whose model is expected to read them back through the lookup functions while it is
 * being set up; the add then empties the queue for the next statement. Nodes, elements and
 * materials are numbered from 1 in order of addition, which leaves 0 free to mean none. Problems
 * go to the error handler, and since a handler may return, the functions that report also give a
 * fallback result.
 */
#include "mesh.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void default_error_handler(void *, const char *msg)
{
    std::fprintf(stderr, "%s\n", msg);
    std::abort();
}

static void default_warning_handler(void *, const char *msg)
{
    std::fprintf(stderr, "%s\n", msg);
}

/* Start sizes of the mesh's arrays, which grow as a netlist needs: room
 * for a device of a hundred-odd nodes and elements, a statement with the
 * 27 nodes of a quadratic brick and a few dozen parameters, before the
 * first regrowth. */
enum {
    NODES_INITIAL = 128,
    ELEMENTS_INITIAL = 128,
    MATERIALS_INITIAL = 16,
    PARAM_NODES_INITIAL = 27,
    PARAMS_INITIAL = 64,
    STRINGS_SIZE_HINT = 500,
};

/* The mesh's one copy of `s` (null stays null). */
static const char *intern(mesh_t self, const char *s)
{
    return static_cast<const char *>(hash_add(self->strings, const_cast<char *>(s)));
}

mesh_t mesh_create(model_mgr_t model_mgr)
{
    // The mesh record itself is allocated from this pool, so it lives exactly as long as the pool
    // does.
    mempool_t pool = mempool_create(MEMPOOL_SPAN);
    auto self = static_cast<mesh_t>(mempool_cget(pool, sizeof(struct mesh_struct)));
    self->nodes = dynarray_create(sizeof(mesh_node_t), NODES_INITIAL);
    self->elements = dynarray_create(sizeof(element_t *), ELEMENTS_INITIAL);
    self->materials = dynarray_create(sizeof(material_t *), MATERIALS_INITIAL);
    self->param_nodes = dynarray_create(sizeof(int), PARAM_NODES_INITIAL);
    self->params = dynarray_create(sizeof(mesh_param_t), PARAMS_INITIAL);
    self->pool = pool;
    self->strings = hstrings_pcreate(pool, STRINGS_SIZE_HINT);
    self->model_mgr = model_mgr;
    // Arrays, pool, strings and handlers are in place before the mesh is passed to vars_create and
    // assemble_create, so neither receives a record with those fields unset.
    mesh_set_handlers(self, NULL, NULL, NULL);
    self->vars_mgr = vars_create(self);
    self->assembler = assemble_create(self);
    return self;
}

void mesh_destroy(mesh_t self)
{
    // Users go before what they use: the assembler and variable manager first, then elements, then
    // the materials that elements may refer to, and the arrays only after the loops that read
    // them.
    assemble_destroy(self->assembler);
    vars_destroy(self->vars_mgr);
    for (int i = 1; i <= mesh_num_elements(self); ++i)
        element_destroy(mesh_element(self, i));
    for (int i = 1; i <= mesh_num_materials(self); ++i)
        material_destroy(mesh_material(self, i));
    dynarray_destroy(self->params);
    dynarray_destroy(self->param_nodes);
    dynarray_destroy(self->materials);
    dynarray_destroy(self->elements);
    dynarray_destroy(self->nodes);
    // Must come last, because self is in the pool and is invalid after this call.
    mempool_destroy(self->pool);
}

void mesh_set_handlers(mesh_t self, mesh_handler_t error_handler,
                       mesh_handler_t warning_handler, void *arg)
{
    // A null handler selects the default, so the stored pointers can be called without a check.
    // The default error handler aborts the process; the default warning handler prints and
    // returns.
    self->error_handler = error_handler ? error_handler : default_error_handler;
    self->warning_handler = warning_handler ? warning_handler : default_warning_handler;
    self->handler_arg = arg;
}

void mesh_error(mesh_t self, const char *msg)
{
    self->error_handler(self->handler_arg, msg);
}

void mesh_warning(mesh_t self, const char *msg)
{
    self->warning_handler(self->handler_arg, msg);
}

mempool_t mesh_pool(mesh_t self)
{
    return self->pool;
}

vars_mgr_t mesh_vars_mgr(mesh_t self)
{
    return self->vars_mgr;
}

assembler_t mesh_assembler(mesh_t self)
{
    return self->assembler;
}

int mesh_add_node(mesh_t self, const char *name, double x, double y, double z)
{
    mesh_node_t node = {intern(self, name), {x, y, z}};
    dynarray_append(self->nodes, &node);
    // The count after the append is the new node's number: the first node gets 1.
    return dynarray_count(self->nodes);
}

int mesh_add_element(mesh_t self, const char *model)
{
    element_t *element = element_init(self->model_mgr, self, intern(self, model));
    // Cleared even when the model could not be created, so a failed statement leaves no parameters
    // or nodes for the next one.
    mesh_params_clear(self);
    if (element == NULL)  /* only after an error report that returned */
        return 0;
    dynarray_append(self->elements, &element);
    return dynarray_count(self->elements);
}

int mesh_add_material(mesh_t self, const char *model)
{
    material_t *material = material_init(self->model_mgr, self, intern(self, model));
    dynarray_set_count(self->params, 0);  /* unlike an element, the node list stays */
    if (material == NULL)  /* only after an error report that returned */
        return 0;
    dynarray_append(self->materials, &material);
    return dynarray_count(self->materials);
}

void mesh_params_clear(mesh_t self)
{
    dynarray_set_count(self->params, 0);
    dynarray_set_count(self->param_nodes, 0);
}

static mesh_param_t *add_param(mesh_t self, const char *name, int tag)
{
    // The slot is appended first and filled in place; the caller sets the value that matches the
    // tag. The pointer is good only until the next append, which may move the array.
    auto *param = static_cast<mesh_param_t *>(dynarray_append(self->params, NULL));
    param->tag = tag;
    param->name = intern(self, name);
    return param;
}

void mesh_add_param_number(mesh_t self, const char *name, double d)
{
    add_param(self, name, MESH_PARAM_NUMBER)->val.d = d;
}

void mesh_add_param_string(mesh_t self, const char *name, const char *s)
{
    const char *value = intern(self, s);
    add_param(self, name, MESH_PARAM_STRING)->val.s = value;
}

void mesh_add_param_matrix(mesh_t self, const char *name, int m, int n, const double *data)
{
    // The copy lies in the mesh pool, not in the parameter list, so it stays valid after the list
    // is cleared, and the caller may reuse data at once. A 3 x 2 matrix takes 48 bytes.
    auto *copy = static_cast<double *>(
        mempool_memdup(self->pool, data, int(sizeof(double)) * m * n));
    mesh_param_t *param = add_param(self, name, MESH_PARAM_MATRIX);
    param->val.m.m = m;
    param->val.m.n = n;
    param->val.m.data = copy;
}

void mesh_add_param_node(mesh_t self, int node_id)
{
    // A node must be added before a statement can name it. A rejected number is not queued, so the
    // list then comes out shorter than the statement's.
    if (node_id < 1 || node_id > mesh_num_nodes(self)) {
        mesh_error(self, "Invalid node identifier");
        return;
    }
    dynarray_append(self->param_nodes, &node_id);
}

mesh_node_t *mesh_node(mesh_t self, int node_id)
{
    // Points into the node array itself, so adding another node may invalidate it. Elements and
    // materials are stored as pointers and do not move when their arrays grow.
    return static_cast<mesh_node_t *>(dynarray_get(self->nodes, node_id - 1));
}

/* Entry `id` (from 1) of an array of pointers, null outside the array. */
template <class T>
static T *pointer_at(dynarray_t array, int id)
{
    auto **slot = static_cast<T **>(dynarray_get(array, id - 1));
    return slot ? *slot : NULL;
}

element_t *mesh_element(mesh_t self, int element_id)
{
    return pointer_at<element_t>(self->elements, element_id);
}

material_t *mesh_material(mesh_t self, int material_id)
{
    return pointer_at<material_t>(self->materials, material_id);
}

int mesh_num_nodes(mesh_t self)
{
    return dynarray_count(self->nodes);
}

int mesh_num_elements(mesh_t self)
{
    return dynarray_count(self->elements);
}

int mesh_num_materials(mesh_t self)
{
    return dynarray_count(self->materials);
}

int mesh_num_params(mesh_t self)
{
    return dynarray_count(self->params);
}

mesh_param_t *mesh_param(mesh_t self, int index)
{
    // Parameters are indexed from 0, unlike nodes, elements and materials.
    return static_cast<mesh_param_t *>(dynarray_get(self->params, index));
}

int mesh_num_param_nodes(mesh_t self)
{
    return dynarray_count(self->param_nodes);
}

int mesh_param_node(mesh_t self, int index)
{
    auto *node = static_cast<int *>(dynarray_get(self->param_nodes, index));
    // 0 marks an index outside the list, since no queued node number is below 1.
    return node ? *node : 0;
}

mesh_param_t *mesh_param_byname(mesh_t self, material_t *material, const char *name)
{
    // The statement's own parameters are searched first and so override the material's. If a name
    // was queued twice, the earlier one is found.
    auto *params = static_cast<mesh_param_t *>(dynarray_data(self->params));
    for (int i = 0, n = mesh_num_params(self); i < n; ++i)
        if (std::strcmp(params[i].name, name) == 0)
            return &params[i];
    return material ? material_param(material, name) : NULL;
}

/* Report a missing or mistyped parameter; true when `param` has type `tag`. */
static bool check_param(mesh_t self, mesh_param_t *param, int tag, const char *wrong_type)
{
    // The null test comes first because the tag is read through the pointer.
    if (param == NULL) {
        mesh_error(self, "Missing parameter");
        return false;
    }
    if (param->tag != tag) {
        mesh_error(self, wrong_type);
        return false;
    }
    return true;
}

const char *mesh_param_string(mesh_t self, mesh_param_t *param)
{
    if (!check_param(self, param, MESH_PARAM_STRING, "Parameter should be a string"))
        return NULL;
    return param->val.s;
}

double mesh_param_number(mesh_t self, mesh_param_t *param)
{
    if (!check_param(self, param, MESH_PARAM_NUMBER, "Parameter should be numeric"))
        return 0.0;
    return param->val.d;
}

int mesh_param_int(mesh_t self, mesh_param_t *param)
{
    // A missing or mistyped parameter has already been reported here and arrives as 0.0, which
    // converts without a second report.
    double d = mesh_param_number(self, param);
    /* Truncate without leaving the int range: NaN gives 0, far values saturate. */
    int i;
    // Converting a double outside the int range is undefined in C++, hence the test before the
    // cast. NaN fails both comparisons and takes the other branch.
    if (d >= -2147483648.0 && d < 2147483648.0)
        i = int(d);
    else
        i = std::isnan(d) ? 0 : d < 0 ? INT_MIN : INT_MAX;
    // Catches fractions, saturated values and NaN alike: 2.5 gives 2 and 1e12 gives INT_MAX, and
    // both are reported because converting back does not restore the number.
    if (double(i) != d)
        mesh_error(self, "Number is not an integer");
    return i;
}

material_t *mesh_param_material(mesh_t self, mesh_param_t *param)
{
    int id = mesh_param_int(self, param);
    // Only materials already added can be named. If the handler returned from an earlier report on
    // the parameter, the 0 it left behind is rejected here as well.
    if (id < 1 || id > mesh_num_materials(self)) {
        mesh_error(self, "Invalid material identifier");
        return NULL;
    }
    return mesh_material(self, id);
}

const char *mesh_param_get_string(mesh_t self, material_t *material, const char *name)
{
    // A name that is not found comes through as null, which the typed reader reports as a missing
    // parameter; the number and int versions below work the same way.
    return mesh_param_string(self, mesh_param_byname(self, material, name));
}

double mesh_param_get_number(mesh_t self, material_t *material, const char *name)
{
    return mesh_param_number(self, mesh_param_byname(self, material, name));
}

int mesh_param_get_int(mesh_t self, material_t *material, const char *name)
{
    return mesh_param_int(self, mesh_param_byname(self, material, name));
}

material_t *mesh_param_get_material(mesh_t self, const char *name)
{
    // Here the parameter is optional: when absent, the result is null with no error. No material
    // is passed, so only the statement's own list is searched.
    mesh_param_t *param = mesh_param_byname(self, NULL, name);
    return param ? mesh_param_material(self, param) : NULL;
}

void mesh_param_get_nodes(mesh_t self, int *nodes, int node_count)
{
    // The count must match exactly; otherwise nodes is left untouched, so the caller cannot rely
    // on its contents if the handler returns.
    if (mesh_num_param_nodes(self) != node_count) {
        mesh_error(self, "Incorrect number of nodes");
        return;
    }
    // memcpy needs valid pointers even for zero bytes, so an empty list skips it.
    if (node_count > 0)
        std::memcpy(nodes, dynarray_data(self->param_nodes), sizeof(int) * node_count);
}
