/*
 * A small configurable element model and material model for the model
 * core's tests, plus a mesh error handler that records and throws.
 *
 * Element "probe": takes every node of its statement and, per node, the
 * variable types listed in the string parameter "types" (space separated),
 * then "branch" branch variables. Its variables are numbered in that order
 * (local index i). The matrix parameter "bc" (rows of local index, value)
 * lists prescribed displacements. R_i = k x_i + (i + 1) (+ v_i + a_i when
 * given); dR(j, i) = k (cx + 10 cv + 100 ca) (1 + [i == j]).
 *
 * Material "pmat": keeps its statement's parameters and answers lookups
 * from them, then from its "parent" material.
 */
#ifndef PROBE_MODEL_H
#define PROBE_MODEL_H

#include "mesh.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

struct probe_t {
    element_t element;
    int id;                  /* element number the instance got */
    const char *model;       /* the name init received */
    std::vector<int> nodes;
    std::vector<std::string> types;
    int branch;
    std::vector<int> vars;   /* numbers received in the last vars pass */
    std::vector<std::pair<int, double>> bc;
    double k;
    std::vector<double> last_x;  /* local state read in the last R call */
};

struct probe_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/* Calls made to the probe models, as text ("destroy e1", "R e2 x v- a-", ...). */
extern std::vector<std::string> probe_log;

void probe_register(model_mgr_t mgr);

/* Error handler: appends to the std::vector<std::string> in `arg`, then throws. */
void probe_throw_handler(void *arg, const char *msg);

/* A registry with the probe models, and on it a mesh of `nodes` nodes at
 * (i, 0, 0) whose errors are recorded in `errors` and thrown. */
struct ProbeMesh : testing::Test {
    model_mgr_t mgr;
    std::vector<std::string> errors;
    mesh_t mesh;
    explicit ProbeMesh(int nodes = 0);
    ~ProbeMesh() override;
};

/* The message `f` reports through the mesh's error handler, "" for none. */
template <class F>
std::string reported(F f)
{
    try {
        f();
    } catch (const probe_failure &e) {
        return e.what();
    }
    return "";
}

/* Add a probe element over `nodes` asking for `types` per node and `branch`
 * branch variables, prescribing `bc`; returns the instance. */
probe_t *add_probe(mesh_t mesh, std::vector<int> nodes, const char *types, int branch = 0,
                   std::vector<std::pair<int, double>> bc = {}, double k = 1.0);

/* Declare and number the mesh's variables, as the loader does. */
void number_vars(mesh_t mesh);

#endif
