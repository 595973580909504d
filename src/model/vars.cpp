/*
 * Hands out consecutive numbers for named nodal variables and for branch variables, and keeps
 * tables to find them again. vars_get_vartypes has to run first, since it collects the type names
 * and counts the branch variables from which vars_assign sizes its tables; vars_permute and the
 * lookups then work on those tables. The mode field switches vars_node and vars_branch between
 * declaring and numbering. Branch variables are told apart by request order alone, so an element
 * has to make the same branch requests in every pass.
 */
#include "vars.h"

#include "kassert.h"
#include "mesh.h"

#include <climits>
#include <cstring>

static int num_types(vars_mgr_t self)
{
    return dynarray_count(self->var_types);
}

static const char *type_name(vars_mgr_t self, int t)
{
    return static_cast<const char **>(dynarray_data(self->var_types))[t];
}

/* The node_vars slot of type t at node node_id (from 1). */
static int &node_slot(vars_mgr_t self, int node_id, int t)
{
    // With 3 types, type 1 at node 2 sits at (2 - 1) * 3 + 1 = 4. The casts widen before the
    // multiplication, so a large mesh does not overflow int.
    return self->node_vars[(size_t)(node_id - 1) * (size_t)num_types(self) + (size_t)t];
}

/* Run the vars operation of every element in ascending order. */
static void run_elements(vars_mgr_t self)
{
    for (int e = 1, n = mesh_num_elements(self->mesh); e <= n; ++e)
        element_vars(mesh_element(self->mesh, e), self);
}

/* Give back the three numbering arrays (they share one rollback mark). */
static void release_numbering(vars_mgr_t self)
{
    if (self->node_vars == NULL)
        return;
    // node_vars is the first of the three to be allocated, so rolling back to it takes the other
    // two along.
    mempool_freeh(self->node_vars);
    self->node_vars = self->branch_vars = self->elt_branch_vars = NULL;
    self->branch_var_size = 0;
}

vars_mgr_t vars_create(mesh_t mesh)
{
    mempool_t pool = mempool_create(MEMPOOL_SPAN);
    // The fields not set below have to start at zero, above all node_vars, which release_numbering
    // tests for null.
    auto self = static_cast<vars_mgr_t>(mempool_cget(pool, sizeof(struct vars_mgr_struct)));
    self->var_types = dynarray_create(sizeof(const char *), 16);
    self->mesh = mesh;
    self->pool = pool;
    return self;
}

void vars_destroy(vars_mgr_t self)
{
    // The type list is not in the pool but self is, so the list has to go first.
    dynarray_destroy(self->var_types);
    mempool_destroy(self->pool);
}

int vars_count(vars_mgr_t self)
{
    return self->var_count;
}

int vars_vartype(vars_mgr_t self, const char *name)
{
    for (int t = 0, n = num_types(self); t < n; ++t)
        if (std::strcmp(type_name(self, t), name) == 0)
            return t;
    return -1;
}

int vars_add_vartype(vars_mgr_t self, const char *name)
{
    int t = vars_vartype(self, name);
    if (t >= 0)
        return t;
    /* A new type changes the layout of node_vars, and a copy taken after the
     * arrays' mark would go with their next rollback: drop them first. */
    release_numbering(self);
    const char *copy = mempool_strdup(self->pool, name);
    dynarray_append(self->var_types, &copy);
    return num_types(self) - 1;
}

void vars_get_vartypes(vars_mgr_t self)
{
    // While declaring, each request gets 0 back as a placeholder; elements hold usable numbers
    // only after vars_assign.
    self->mode = 1;
    self->branch_var_count = 0;
    run_elements(self);
}

/* The bytes of a table of count1 x count2 ints, or -1 when that is more
 * than a pool request can hold. */
static int table_bytes(size_t count1, size_t count2)
{
    size_t bytes;
    if (__builtin_mul_overflow(count1, count2, &bytes) ||
        __builtin_mul_overflow(bytes, sizeof(int), &bytes) || bytes > (size_t)INT_MAX)
        return -1;
    return (int)bytes;
}

void vars_assign(vars_mgr_t self)
{
    int num_nodes = mesh_num_nodes(self->mesh);
    int num_elements = mesh_num_elements(self->mesh);
    release_numbering(self);
    int node_bytes = table_bytes((size_t)num_types(self), (size_t)num_nodes);
    int branch_bytes = table_bytes((size_t)self->branch_var_count, 1);
    // The extra entry closes the last element's range, so element e can read its end from index e.
    int elt_bytes = table_bytes((size_t)num_elements + 1, 1);
    // All three sizes are checked before anything is allocated, so a failure leaves the tables
    // null rather than half built.
    if (node_bytes < 0 || branch_bytes < 0 || elt_bytes < 0) {
        self->var_count = 0;
        mesh_error(self->mesh, "Too many variables to number");
        return;
    }
    self->node_vars = static_cast<int *>(mempool_cgeth(self->pool, node_bytes));
    self->branch_vars = static_cast<int *>(mempool_cgeth(self->pool, branch_bytes));
    self->elt_branch_vars = static_cast<int *>(mempool_cgeth(self->pool, elt_bytes));
    // Saved before the counter is reset below, because the numbering pass reuses branch_var_count
    // as its cursor.
    self->branch_var_size = self->branch_var_count;
    self->mode = 0;
    self->var_count = 0;
    self->branch_var_count = 0;
    for (int e = 1; e <= num_elements; ++e) {
        // Elements with 2, 0 and 1 branch variables give starts 0, 2, 2 and a final 3, so the
        // second owns an empty range.
        self->elt_branch_vars[e - 1] = self->branch_var_count;
        element_vars(mesh_element(self->mesh, e), self);
    }
    self->elt_branch_vars[num_elements] = self->branch_var_count;
}

/* Map a stored number + 1 through pi, leaving 0 (no number) alone. */
static void permute_slots(int *slots, size_t n, const int *pi)
{
    if (slots == NULL)  /* nothing numbered yet */
        return;
    // A stored 3 means number 2; with pi[2] = 0 it becomes a stored 1.
    for (size_t i = 0; i < n; ++i)
        if (slots[i])
            slots[i] = pi[slots[i] - 1] + 1;
}

void vars_permute(vars_mgr_t self, int *pi)
{
    permute_slots(self->node_vars, (size_t)num_types(self) * (size_t)mesh_num_nodes(self->mesh), pi);
    permute_slots(self->branch_vars, (size_t)self->branch_var_size, pi);
    self->mode = 0;
    // Rewinding the cursor makes the k-th branch request find its old slot again, now renumbered;
    // the rerun lets elements pick up their new numbers.
    self->branch_var_count = 0;
    run_elements(self);
}

int vars_node(vars_mgr_t self, int node_id, const char *name)
{
    if (self->mode == 1) {
        vars_add_vartype(self, name);
        return 0;
    }
    int t = vars_vartype(self, name);
    if (t < 0) {
        mesh_error(self->mesh, "Invalid nodal variable type");
        return -1;
    }
    if (node_id < 1 || node_id > mesh_num_nodes(self->mesh)) {
        mesh_error(self->mesh, "Invalid node identifier");
        return -1;
    }
    KASSERT(self->node_vars);
    int &slot = node_slot(self, node_id, t);
    // The first request takes the next number and later ones read it back, which is how elements
    // meeting at a node share a variable.
    if (slot == 0)
        slot = ++self->var_count;
    return slot - 1;
}

int vars_branch(vars_mgr_t self, const char *)
{
    if (self->mode == 1) {
        ++self->branch_var_count;
        return 0;
    }
    int k = self->branch_var_count;
    /* The declaration pass sized branch_vars; asking for more would overrun it. */
    KASSERT(k < self->branch_var_size);
    if (self->branch_vars[k] == 0)
        self->branch_vars[k] = ++self->var_count;
    ++self->branch_var_count;
    return self->branch_vars[k] - 1;
}

int vars_lookup_node(vars_mgr_t self, int node_id, const char *name)
{
    KASSERT(self->node_vars);
    int t = vars_vartype(self, name);
    if (node_id < 1 || node_id > mesh_num_nodes(self->mesh) || t < 0)
        return -1;
    // An unnumbered slot holds 0 and so comes out as -1, the same answer as for a bad node or
    // type.
    return node_slot(self, node_id, t) - 1;
}

int vars_lookup_branch(vars_mgr_t self, int elt_id, int var_number)
{
    KASSERT(self->elt_branch_vars);
    if (elt_id < 1 || elt_id > mesh_num_elements(self->mesh))
        return -1;
    int first = self->elt_branch_vars[elt_id - 1];
    int last = self->elt_branch_vars[elt_id];
    if (var_number < 0 || var_number >= last - first)
        return -1;
    return self->branch_vars[first + var_number] - 1;
}

// v needs room for vars_count entries. name is left untouched for branch variables and offset for
// nodal ones.
void vars_lookup(vars_mgr_t self, vars_desc_t *v)
{
    KASSERT(self->node_vars);
    for (int node = 1, n = mesh_num_nodes(self->mesh); node <= n; ++node) {
        for (int t = 0, types = num_types(self); t < types; ++t) {
            int k = node_slot(self, node, t) - 1;
            if (k < 0)
                continue;
            v[k].type = 'n';
            v[k].parent = node;
            v[k].name = type_name(self, t);
        }
    }
    for (int e = 1, n = mesh_num_elements(self->mesh); e <= n; ++e) {
        int first = self->elt_branch_vars[e - 1];
        for (int p = 0; first + p < self->elt_branch_vars[e]; ++p) {
            int k = self->branch_vars[first + p] - 1;
            if (k < 0)
                continue;
            v[k].type = 'b';
            v[k].parent = e;
            v[k].offset = p;
        }
    }
}
