/*
 * Finds operation tables by name in two hash tables, one for elements and one for materials, and
 * forwards calls on an instance to the table it was made from. The model_mgr_add functions copy a
 * table into the pool; element_init or material_init later finds that copy and hands it to the
 * table's own init. After that the dispatch functions go straight from self->model to the
 * operation, without another lookup. Registration therefore has to come before creation, and the
 * manager has to outlive instances whose model field points into its pool.
 */
#include "modelmgr.h"

#include "mesh.h"

#include <cstring>

namespace {

struct element_entry_t {
    char *name;
    model_element_t element;
};

struct material_entry_t {
    char *name;
    model_material_t material;
};

// Hashes the name alone, so a key with no table in it gets the same hash as the stored entry.
template <class Entry>
unsigned int entry_hash(const void *item)
{
    return hash_strhash(static_cast<const Entry *>(item)->name);
}

// Has to agree with entry_hash on what makes two entries equal: the name and nothing else. strcmp
// needs two real strings, which is why null names are kept out of the tables.
template <class Entry>
int entry_compare(const void *item, const void *key)
{
    return std::strcmp(static_cast<const Entry *>(item)->name,
                       static_cast<const Entry *>(key)->name);
}

const hash_hash_fun_t element_hash = entry_hash<element_entry_t>;
const hash_compare_fun_t element_compare = entry_compare<element_entry_t>;
const hash_hash_fun_t material_hash = entry_hash<material_entry_t>;
const hash_compare_fun_t material_compare = entry_compare<material_entry_t>;

/* Copy a table and its name into the registry; a null name makes it the default. */
template <class Entry, class Table>
void registry_add(model_mgr_t self, hash_t table, Table Entry::*slot, Table **dflt,
                  const char *name, const Table *model)
{
    auto *entry = static_cast<Entry *>(mempool_get(self->pool, sizeof(Entry)));
    // The test below looks at this copy, so the default branch relies on a null name giving a null
    // copy.
    entry->name = mempool_strdup(self->pool, name);
    entry->*slot = *model;
    // Registering a second default moves the pointer to the newer entry, while the older one stays
    // in the pool.
    if (entry->name == NULL)
        *dflt = &(entry->*slot);
    else
        hash_insert(table, entry);
}

/* The registered table under `name`, else the default. */
template <class Entry, class Table>
Table *registry_find(hash_t table, Table Entry::*slot, Table *dflt, const char *name)
{
    // A null name has to be answered here, before it reaches the string hash.
    if (name == NULL)
        return dflt;
    Entry key{};
    key.name = const_cast<char *>(name);
    auto *entry = static_cast<Entry *>(hash_retrieve(table, &key));
    // A misspelt name raises no error while a default exists; null comes back only when no default
    // is set.
    return entry ? &(entry->*slot) : dflt;
}

/* Create an instance of `table`; no table at all is an unknown model. */
template <class Table>
auto instance_init(Table *table, mesh_t mesh, const char *model)
    -> decltype(table->init(mesh, model, table))
{
    if (table == NULL) {
        mesh_error(mesh, "Unknown model");
        return NULL;
    }
    // The requested name goes along unchanged, so a default's init can see which name led to it.
    return table->init(mesh, model, table);
}

} // namespace

model_mgr_t model_mgr_init(void)
{
    mempool_t pool = mempool_create(MEMPOOL_SPAN);
    // The manager struct lives in its own pool, so model_mgr_destroy needs no separate free for
    // it.
    auto self = static_cast<model_mgr_t>(mempool_cget(pool, sizeof(struct model_mgr_struct)));
    self->pool = pool;
    self->element_table = hash_pcreate(pool, 100, element_compare, element_hash, NULL);
    self->material_table = hash_pcreate(pool, 100, material_compare, material_hash, NULL);
    self->default_element = NULL;
    self->default_material = NULL;
    return self;
}

void model_mgr_destroy(model_mgr_t self)
{
    // Tables handed out by the lookups die here too. Destroy instances first, since
    // element_destroy and material_destroy still read their model table.
    mempool_destroy(self->pool);
}

void model_mgr_add_element(model_mgr_t self, const char *name, const model_element_t *element)
{
    registry_add(self, self->element_table, &element_entry_t::element,
                 &self->default_element, name, element);
}

void model_mgr_add_material(model_mgr_t self, const char *name, const model_material_t *material)
{
    registry_add(self, self->material_table, &material_entry_t::material,
                 &self->default_material, name, material);
}

model_element_t *model_mgr_element(model_mgr_t self, const char *name)
{
    return registry_find(self->element_table, &element_entry_t::element,
                         self->default_element, name);
}

model_material_t *model_mgr_material(model_mgr_t self, const char *name)
{
    return registry_find(self->material_table, &material_entry_t::material,
                         self->default_material, name);
}

element_t *element_init(model_mgr_t model_mgr, mesh_t mesh, const char *model)
{
    return instance_init(model_mgr_element(model_mgr, model), mesh, model);
}

material_t *material_init(model_mgr_t model_mgr, mesh_t mesh, const char *model)
{
    return instance_init(model_mgr_material(model_mgr, model), mesh, model);
}

void element_destroy(element_t *self)
{
    if (self->model->destroy)
        self->model->destroy(self->data);
}

void element_set_position(element_t *self, mesh_t mesh)
{
    if (self->model->set_position)
        self->model->set_position(self->data, mesh);
}

void element_vars(element_t *self, vars_mgr_t vars)
{
    if (self->model->vars)
        self->model->vars(self->data, vars);
}

void element_displace(element_t *self, assemble_matrix_t *assembler)
{
    if (self->model->displace)
        self->model->displace(self->data, assembler);
}

// Null x, v or a are passed on as they are, so the model's R has to decide what an absent state
// means.
void element_R(element_t *self, assemble_matrix_t *R,
               assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    if (self->model->R)
        self->model->R(self->data, R, x, v, a);
}

void element_dR(element_t *self, assemble_matrix_t *dR,
                double cx, assemble_matrix_t *x,
                double cv, assemble_matrix_t *v,
                double ca, assemble_matrix_t *a)
{
    if (self->model->dR)
        self->model->dR(self->data, dR, cx, x, cv, v, ca, a);
}

void element_output(element_t *self, netout_t *netout)
{
    if (self->model->output)
        self->model->output(self->data, netout);
}

void element_display(element_t *self, netdraw_gc_t *gc)
{
    if (self->model->display)
        self->model->display(self->data, gc);
}

void material_destroy(material_t *self)
{
    if (self->model->destroy)
        self->model->destroy(self->data);
}

mesh_param_t *material_param(material_t *self, const char *name)
{
    return self->model->param ? self->model->param(self->data, name) : NULL;
}

void material_output(material_t *self, netout_t *netout)
{
    if (self->model->output)
        self->model->output(self->data, netout);
}
