/*
 * Mesh store: one loaded device netlist with its nodes, materials and
 * elements, and the scratch parameter list through which the loader hands
 * one statement's fields to the model it instantiates. The mesh owns a pool
 * holding its strings, parameters and model instances, a string table that
 * interns every name it stores, its variable manager and its assembler.
 * Netlist problems are reported through its error handler, which never
 * returns to the reporting code.
 */
#ifndef MESH_H
#define MESH_H

#include "assemble.h"
#include "dynarray.h"
#include "hash.h"
#include "mempool.h"
#include "modelmgr.h"
#include "vars.h"

typedef struct mesh_node_t {
    const char *name;   /* interned, may be null */
    double x[3];
} mesh_node_t;

enum { MESH_PARAM_NUMBER = 0, MESH_PARAM_STRING = 1, MESH_PARAM_MATRIX = 2 };

typedef struct mesh_param_t {
    int tag;
    const char *name;   /* interned */
    union {
        double d;
        const char *s;  /* interned */
        struct {
            int m;
            int n;
            double *data;   /* m x n doubles in the mesh pool, as given */
        } m;
    } val;
} mesh_param_t;

typedef void (*mesh_handler_t)(void *arg, const char *msg);

/* Fields are the mesh module's own; other code only holds the handle. */
struct mesh_struct {
    dynarray_t nodes;         /* mesh_node_t */
    dynarray_t elements;      /* element_t * */
    dynarray_t materials;     /* material_t * */
    dynarray_t param_nodes;   /* int */
    dynarray_t params;        /* mesh_param_t */
    mempool_t pool;
    hash_t strings;
    model_mgr_t model_mgr;
    mesh_handler_t error_handler;
    mesh_handler_t warning_handler;
    void *handler_arg;
    vars_mgr_t vars_mgr;
    assembler_t assembler;
};
typedef struct mesh_struct *mesh_t;

mesh_t mesh_create(model_mgr_t model_mgr);
void mesh_destroy(mesh_t self);
void mesh_set_handlers(mesh_t self, mesh_handler_t error_handler,
                       mesh_handler_t warning_handler, void *arg);
void mesh_error(mesh_t self, const char *msg);
void mesh_warning(mesh_t self, const char *msg);
mempool_t mesh_pool(mesh_t self);
vars_mgr_t mesh_vars_mgr(mesh_t self);
assembler_t mesh_assembler(mesh_t self);

int mesh_add_node(mesh_t self, const char *name, double x, double y, double z);
int mesh_add_element(mesh_t self, const char *model);
int mesh_add_material(mesh_t self, const char *model);
void mesh_params_clear(mesh_t self);
void mesh_add_param_number(mesh_t self, const char *name, double d);
void mesh_add_param_string(mesh_t self, const char *name, const char *s);
void mesh_add_param_matrix(mesh_t self, const char *name, int m, int n, const double *data);
void mesh_add_param_node(mesh_t self, int node_id);

mesh_node_t *mesh_node(mesh_t self, int node_id);
element_t *mesh_element(mesh_t self, int element_id);
material_t *mesh_material(mesh_t self, int material_id);
int mesh_num_nodes(mesh_t self);
int mesh_num_elements(mesh_t self);
int mesh_num_materials(mesh_t self);

int mesh_num_params(mesh_t self);
mesh_param_t *mesh_param(mesh_t self, int index);
int mesh_num_param_nodes(mesh_t self);
int mesh_param_node(mesh_t self, int index);
mesh_param_t *mesh_param_byname(mesh_t self, material_t *material, const char *name);

const char *mesh_param_string(mesh_t self, mesh_param_t *param);
double mesh_param_number(mesh_t self, mesh_param_t *param);
int mesh_param_int(mesh_t self, mesh_param_t *param);
material_t *mesh_param_material(mesh_t self, mesh_param_t *param);

const char *mesh_param_get_string(mesh_t self, material_t *material, const char *name);
double mesh_param_get_number(mesh_t self, material_t *material, const char *name);
int mesh_param_get_int(mesh_t self, material_t *material, const char *name);
material_t *mesh_param_get_material(mesh_t self, const char *name);
void mesh_param_get_nodes(mesh_t self, int *nodes, int node_count);

#endif
