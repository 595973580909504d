/*
 * Model registry and the element/material interfaces.
 *
 * A model is a table of operations registered under a name; the registry
 * keeps a copy of every table, one default element model and one default
 * material model (registered under a null name). Instances embed an
 * element_t or material_t header as their first member. The dispatch
 * functions are the only way the rest of the system reaches a model; an
 * empty slot makes them do nothing.
 */
#ifndef MODELMGR_H
#define MODELMGR_H

#include "assemblem.h"
#include "hash.h"
#include "mempool.h"

typedef struct mesh_struct *mesh_t;
typedef struct vars_mgr_struct *vars_mgr_t;
struct mesh_param_t;
struct netout_t;
struct netdraw_gc_t;

struct element_t;
struct material_t;

/* Element operation table; every slot but init may be null. */
typedef struct model_element_t {
    element_t *(*init)(mesh_t mesh, const char *model, struct model_element_t *table);
    void (*destroy)(void *data);
    void (*set_position)(void *data, mesh_t mesh);
    void (*vars)(void *data, vars_mgr_t vars);
    void (*displace)(void *data, assemble_matrix_t *assembler);
    void (*R)(void *data, assemble_matrix_t *R,
              assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a);
    void (*dR)(void *data, assemble_matrix_t *dR,
               double cx, assemble_matrix_t *x,
               double cv, assemble_matrix_t *v,
               double ca, assemble_matrix_t *a);
    void (*output)(void *data, netout_t *netout);
    void (*display)(void *data, netdraw_gc_t *gc);
} model_element_t;

typedef struct element_t {
    model_element_t *model;
    void *data;
} element_t;

/* Material operation table; every slot but init may be null. */
typedef struct model_material_t {
    material_t *(*init)(mesh_t mesh, const char *model, struct model_material_t *table);
    void (*destroy)(void *data);
    mesh_param_t *(*param)(void *data, const char *name);
    void (*output)(void *data, netout_t *netout);
} model_material_t;

typedef struct material_t {
    model_material_t *model;
    void *data;
} material_t;

/* Fields are the registry's own; other code only holds the handle. */
struct model_mgr_struct {
    mempool_t pool;
    hash_t element_table;
    hash_t material_table;
    model_element_t *default_element;
    model_material_t *default_material;
};
typedef struct model_mgr_struct *model_mgr_t;

model_mgr_t model_mgr_init(void);
void model_mgr_destroy(model_mgr_t self);
void model_mgr_add_element(model_mgr_t self, const char *name, const model_element_t *element);
void model_mgr_add_material(model_mgr_t self, const char *name, const model_material_t *material);
model_element_t *model_mgr_element(model_mgr_t self, const char *name);
model_material_t *model_mgr_material(model_mgr_t self, const char *name);

element_t *element_init(model_mgr_t model_mgr, mesh_t mesh, const char *model);
void element_destroy(element_t *self);
void element_set_position(element_t *self, mesh_t mesh);
void element_vars(element_t *self, vars_mgr_t vars);
void element_displace(element_t *self, assemble_matrix_t *assembler);
void element_R(element_t *self, assemble_matrix_t *R,
               assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a);
void element_dR(element_t *self, assemble_matrix_t *dR,
                double cx, assemble_matrix_t *x,
                double cv, assemble_matrix_t *v,
                double ca, assemble_matrix_t *a);
void element_output(element_t *self, netout_t *netout);
void element_display(element_t *self, netdraw_gc_t *gc);

material_t *material_init(model_mgr_t model_mgr, mesh_t mesh, const char *model);
void material_destroy(material_t *self);
mesh_param_t *material_param(material_t *self, const char *name);
void material_output(material_t *self, netout_t *netout);

#endif
