/*
 * Provides two planar models: one that just claims the three variables of a node, and one that
 * ties two nodes together as if by a rigid bar. The constraint adds three multiplier unknowns to
 * the six nodal ones; its residual holds the multiplier forces on the nodes followed by the three
 * tie equations. constraint2d_state gathers the unknowns and the turned offset for both the
 * residual and the matrix. The offset comes from constraint2d_set_position and the indices from
 * constraint2d_vars, so both must run before assembly.
 */
#include "model_rigid.h"

#include <cmath>

#include "mempool.h"
#include "mesh.h"
#include "netout.h"
#include "vars.h"

typedef struct rigid_t {
    element_t element;
    int node;
    int vars[3];
    double m;
    double J;
} rigid_t;

typedef struct constraint2d_t {
    element_t element;
    int node[2];
    int vars[9];   /* x, y, rz of both nodes, then the multipliers lx, ly, lrz */
    // Offset from the first node to the second before any motion; the tie turns this vector but
    // keeps its length.
    double relpos[3];
} constraint2d_t;

static const char *const planar_var_names[3] = {"x", "y", "rz"};

static element_t *rigid_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    (void) model;
    rigid_t *self = (rigid_t *) mempool_cget(mesh_pool(mesh), sizeof(rigid_t));
    self->element.model = modelfunc;
    self->element.data = self;
    mesh_param_get_nodes(mesh, &self->node, 1);
    return &self->element;
}

// Asking for x, y and rz is this model's whole part in the system: its table sets no R and no dR,
// so it adds neither forces nor stiffness.
static void rigid_vars(void *pself, vars_mgr_t vars)
{
    rigid_t *self = (rigid_t *) pself;
    for (int i = 0; i < 3; ++i)
        self->vars[i] = vars_node(vars, self->node, planar_var_names[i]);
}

static void rigid_output(void *pself, netout_t *netout)
{
    rigid_t *self = (rigid_t *) pself;
    netout_string(netout, "model", "rigid");
    netout_int(netout, "node", self->node);
    netout_int_matrix(netout, "vars", self->vars, 1, 3);
}

static element_t *constraint2d_init(mesh_t mesh, const char *model,
                                    model_element_t *modelfunc)
{
    (void) model;
    constraint2d_t *self = (constraint2d_t *)
        mempool_cget(mesh_pool(mesh), sizeof(constraint2d_t));
    self->element.model = modelfunc;
    self->element.data = self;
    mesh_param_get_nodes(mesh, self->node, 2);
    return &self->element;
}

static void constraint2d_set_position(void *pself, mesh_t mesh)
{
    constraint2d_t *self = (constraint2d_t *) pself;
    const double *x1 = mesh_node(mesh, self->node[0])->x;
    const double *x2 = mesh_node(mesh, self->node[1])->x;
    for (int i = 0; i < 3; ++i)
        self->relpos[i] = x2[i] - x1[i];
}

static void constraint2d_vars(void *pself, vars_mgr_t vars)
{
    constraint2d_t *self = (constraint2d_t *) pself;
    for (int i = 0; i < 6; ++i)
        self->vars[i] = vars_node(vars, self->node[i / 3], planar_var_names[i % 3]);
    // The multipliers belong to the element and not to a node, hence vars_branch. Their slots 6 to
    // 8 must match the rows of R and the indices used in dR.
    self->vars[6] = vars_branch(vars, "lx");
    self->vars[7] = vars_branch(vars, "ly");
    self->vars[8] = vars_branch(vars, "lrz");
}

/* The gathered state u (x1, y1, t1, x2, y2, t2, lx, ly, lt), the cosine c
 * and sine s of the second node's rotation t2, and the derivative a of the
 * turned offset by t2. */
typedef struct constraint2d_state_t {
    double u[9];
    double c;
    double s;
    double ax;
    double ay;
} constraint2d_state_t;

static void constraint2d_state(const constraint2d_t *self, assemble_matrix_t *x,
                               constraint2d_state_t *st)
{
    // The gather below adds into u, so leftover stack values would end up in the state.
    for (double &ui : st->u)
        ui = 0;
    assemble_matrix_add(x, (int *) self->vars, 9, st->u);
    st->c = std::cos(st->u[5]);
    st->s = std::sin(st->u[5]);
    double px = self->relpos[0];
    double py = self->relpos[1];
    // For an offset of (1, 0) and t2 = 0 the turned offset is (1, 0) and its derivative a is (0,
    // 1).
    st->ax = -st->s * px - st->c * py;
    st->ay = st->c * px - st->s * py;
}

static void constraint2d_R(void *pself, assemble_matrix_t *R,
                           assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    (void) v;
    (void) a;
    constraint2d_t *self = (constraint2d_t *) pself;
    constraint2d_state_t st;
    constraint2d_state(self, x, &st);
    const double *u = st.u;
    double px = self->relpos[0];
    double py = self->relpos[1];

    // Rows 0 to 5 apply the multipliers to the two nodes, with opposite signs for lx and ly; the a
    // terms are the moment of that force about the first node. Rows 6 to 8 are zero when the tie
    // holds. With an offset of (1, 0) and a quarter turn, c = 0 and s = 1, so row 6 asks for x2 =
    // x1 - 1 and row 7 for y2 = y1 + 1: the second node has swung from beside the first to above
    // it.
    double r[9] = {
        u[6],
        u[7],
        st.ax * u[6] + st.ay * u[7] + u[8],
        -u[6],
        -u[7],
        -u[8],
        st.c * px - st.s * py - px + u[0] - u[3],
        st.s * px + st.c * py - py + u[1] - u[4],
        u[2] - u[5],
    };
    assemble_matrix_add(R, self->vars, 9, r);
}

/* Sets v at (i, j) and at (j, i) of a 9x9 matrix stored by columns. */
static void set_symmetric(double *K, int i, int j, double v)
{
    // The entry for row i, column j sits at 9 * j + i. For i = 0, j = 6 the two writes go to K[54]
    // and K[6].
    K[9 * j + i] = v;
    K[9 * i + j] = v;
}

static void constraint2d_dR(void *pself, assemble_matrix_t *dR,
                            double cx, assemble_matrix_t *x,
                            double cv, assemble_matrix_t *v,
                            double ca, assemble_matrix_t *a)
{
    (void) cx;
    (void) cv;
    (void) v;
    (void) ca;
    (void) a;
    constraint2d_t *self = (constraint2d_t *) pself;
    constraint2d_state_t st;
    constraint2d_state(self, x, &st);

    double K[81] = {0};
    // These six entries are constant. What is not set stays zero, including the whole multiplier
    // block in rows and columns 6 to 8, so the matrix has zeros on its diagonal.
    set_symmetric(K, 0, 6, 1);
    set_symmetric(K, 1, 7, 1);
    set_symmetric(K, 2, 8, 1);
    set_symmetric(K, 3, 6, -1);
    set_symmetric(K, 4, 7, -1);
    set_symmetric(K, 5, 8, -1);
    // These are the factors of lx and ly in row 2 of the residual, and the only entries that
    // change with the state.
    set_symmetric(K, 2, 6, st.ax);
    set_symmetric(K, 2, 7, st.ay);
    assemble_matrix_add(dR, self->vars, 9, K);
}

static void constraint2d_output(void *pself, netout_t *netout)
{
    constraint2d_t *self = (constraint2d_t *) pself;
    netout_string(netout, "model", "constraint2d");
    netout_int_matrix(netout, "node", self->node, 1, 2);
    netout_int_matrix(netout, "vars", self->vars, 1, 9);
}

void model_rigid_register(model_mgr_t self)
{
    model_element_t rigid = {};
    rigid.init = rigid_init;
    rigid.vars = rigid_vars;
    rigid.output = rigid_output;
    model_mgr_add_element(self, "rigid", &rigid);

    model_element_t constraint = {};
    constraint.init = constraint2d_init;
    constraint.set_position = constraint2d_set_position;
    constraint.vars = constraint2d_vars;
    constraint.R = constraint2d_R;
    constraint.dR = constraint2d_dR;
    constraint.output = constraint2d_output;
    model_mgr_add_element(self, "constraint", &constraint);
    // Both names share one operation table, so an element made as "constraint" is also written out
    // as "constraint2d".
    model_mgr_add_element(self, "constraint2d", &constraint);
}
