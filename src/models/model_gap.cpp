/*
 * Computes the attraction between two facing plates, each attached to one node, and its stiffness
 * matrix. Node positions give the undeformed offset, and gap_state combines it with the current
 * displacements into a gap that varies linearly along the plate. gap_R and gap_dR each rebuild
 * that state and integrate the force law or its slope over five quadrature points. Both need the
 * offset from gap_set_position and the indices from gap_vars, so these have to run before
 * assembly.
 */
#include "model_gap.h"

#include <cmath>

#include "mempool.h"
#include "mesh.h"
#include "netout.h"
#include "vars.h"

typedef struct gap_t {
    element_t element;
    int node[2];
    int vars[6];   /* x, y, rz of the first node, then of the second */
    // Undeformed offset from the first node to the second; the force law uses x and y, while z is
    // only written out.
    double relpos[3];
    double e0;
    double l;
    double w;
    double h;
    double V;
} gap_t;

static const char *const gap_var_names[3] = {"x", "y", "rz"};

/* Fringing fields, in the empirical effective-width correction for a
 * plate over a facing electrode: a plate of width h at gap g pulls like
 * one of width h (1 + FRINGE_COEFFICIENT g / h), which adds
 * FRINGE_COEFFICIENT e0 V^2 / g per unit length to the parallel-plate
 * force e0 h V^2 / g^2. */
static const double FRINGE_COEFFICIENT = 0.65;

/* Five-point Gauss rule on [-1, 1]. */
static const double gauss_xi[5] = {
    -0.9061798459, -0.5384693101, 0, 0.5384693101, 0.9061798459
};
// The weights add up to 2, the length of [-1, 1], so after scaling by l/2 they add up to the plate
// length l.
static const double gauss_alpha[5] = {
    0.2369268851, 0.4786286705, 0.5688888889, 0.4786286705, 0.2369268851
};

static element_t *gap_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    (void) model;
    gap_t *self = (gap_t *) mempool_cget(mesh_pool(mesh), sizeof(gap_t));
    self->element.model = modelfunc;
    self->element.data = self;

    mesh_param_get_nodes(mesh, self->node, 2);
    material_t *material = mesh_param_get_material(mesh, "material");
    // The material has to be fetched first because each of the number lookups below takes it as an
    // argument.
    self->e0 = mesh_param_get_number(mesh, material, "permittivity");
    self->l = mesh_param_get_number(mesh, material, "l");
    self->w = mesh_param_get_number(mesh, material, "w");
    self->h = mesh_param_get_number(mesh, material, "h");
    self->V = mesh_param_get_number(mesh, material, "V");
    return &self->element;
}

static void gap_set_position(void *pself, mesh_t mesh)
{
    gap_t *self = (gap_t *) pself;
    const double *x1 = mesh_node(mesh, self->node[0])->x;
    const double *x2 = mesh_node(mesh, self->node[1])->x;
    for (int i = 0; i < 3; ++i)
        self->relpos[i] = x2[i] - x1[i];
}

static void gap_vars(void *pself, vars_mgr_t vars)
{
    gap_t *self = (gap_t *) pself;
    // i / 3 picks the node and i % 3 the name, so i = 4 gives "y" of the second node. gap_state
    // and both assembly functions rely on this order.
    for (int i = 0; i < 6; ++i)
        self->vars[i] = vars_node(vars, self->node[i / 3], gap_var_names[i % 3]);
}

/* The deformed gap: its direction n, the coefficients of the force law
 * q(g) = kappa/g^2 + beta/g, and at each quadrature point the position s
 * along the plate, the weight omega and the local gap g. */
typedef struct gap_state_t {
    double n[2];
    double kappa;
    double beta;
    double g[5];
    double s[5];
    double omega[5];
} gap_state_t;

static void gap_state(const gap_t *self, assemble_matrix_t *x, gap_state_t *st)
{
    double u[6] = {0};
    // Here the add call serves as a gather: the entries of x at this element's indices land in u,
    // which is why u starts at zero.
    assemble_matrix_add(x, (int *) self->vars, 6, u);
    double dx = self->relpos[0] + u[0] - u[3];
    double dy = self->relpos[1] + u[1] - u[4];
    // L is the gap at the plate's middle, where s = 0. It is a divisor below, and so is each g in
    // the callers, so the plates must stay apart.
    double L = std::sqrt(dx * dx + dy * dy);
    double t = u[2] - u[5];
    st->n[0] = dx / L;
    st->n[1] = dy / L;
    for (int i = 0; i < 5; ++i) {
        st->s[i] = self->l * gauss_xi[i] / 2;
        st->omega[i] = self->l * gauss_alpha[i] / 2;
        // With L = 3, t = 0.1 and l = 2, the first point has s = -0.906 and g = 2.909, the last g
        // = 3.091.
        st->g[i] = L + t * st->s[i];
    }
    st->kappa = self->e0 * self->h * self->V * self->V;
    st->beta = FRINGE_COEFFICIENT * st->kappa / self->h;
}

static void gap_R(void *pself, assemble_matrix_t *R,
                  assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *accel)
{
    (void) v;
    (void) accel;
    gap_t *self = (gap_t *) pself;
    gap_state_t st;
    gap_state(self, x, &st);

    double F = 0;
    double M = 0;
    for (int i = 0; i < 5; ++i) {
        double g = st.g[i];
        double q = st.kappa / (g * g) + st.beta / g;
        // For parallel plates q is the same at each point, so F becomes l times q; M vanishes
        // because the points lie symmetrically about s = 0.
        F += st.omega[i] * q;
        M += st.omega[i] * st.s[i] * q;
    }
    // The second node gets the exact opposite of the first node's entries, so the six values
    // cancel in pairs.
    double r[6] = {st.n[0] * F, st.n[1] * F, M, -st.n[0] * F, -st.n[1] * F, -M};
    assemble_matrix_add(R, self->vars, 6, r);
}

static void gap_dR(void *pself, assemble_matrix_t *dR,
                   double cx, assemble_matrix_t *x,
                   double cv, assemble_matrix_t *v,
                   double ca, assemble_matrix_t *accel)
{
    (void) cx;
    (void) cv;
    (void) v;
    (void) ca;
    (void) accel;
    gap_t *self = (gap_t *) pself;
    gap_state_t st;
    gap_state(self, x, &st);

    double FL = 0;
    double ML = 0;
    double Mt = 0;
    for (int i = 0; i < 5; ++i) {
        double g = st.g[i];
        // Derivative of q by g: -2 kappa/g^3 - beta/g^2, with 1/g^2 taken out.
        double dq = -(2 * st.kappa / g + st.beta) / (g * g);
        FL += st.omega[i] * dq;
        ML += st.omega[i] * st.s[i] * dq;
        Mt += st.omega[i] * st.s[i] * st.s[i] * dq;
    }

    double mx = -st.n[0];
    double my = -st.n[1];
    const double B[9] = {
        mx * mx * FL, mx * my * FL, mx * ML,
        mx * my * FL, my * my * FL, my * ML,
        mx * ML,      my * ML,      Mt,
    };
    double K[36];
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r) {
            // Blocks within one node get +B and blocks between the nodes -B, so moving both nodes
            // by the same amount yields zero. For example c = 0, r = 3 gives -B[0].
            double sign = (r < 3) == (c < 3) ? 1 : -1;
            K[6 * c + r] = sign * B[3 * (c % 3) + r % 3];
        }
    assemble_matrix_add(dR, self->vars, 6, K);
}

static void gap_output(void *pself, netout_t *netout)
{
    gap_t *self = (gap_t *) pself;
    netout_string(netout, "model", "gap");
    netout_int_matrix(netout, "node", self->node, 1, 2);
    netout_double(netout, "l", self->l);
    netout_double(netout, "w", self->w);
    netout_double(netout, "h", self->h);
    netout_double(netout, "V", self->V);
    netout_double(netout, "e0", self->e0);
    netout_double_matrix(netout, "relpos", self->relpos, 1, 3);
    netout_int_matrix(netout, "vars", self->vars, 1, 6);
}

void model_gap_register(model_mgr_t self)
{
    model_element_t element = {};
    element.init = gap_init;
    element.set_position = gap_set_position;
    element.vars = gap_vars;
    element.R = gap_R;
    element.dR = gap_dR;
    element.output = gap_output;
    model_mgr_add_element(self, "gap2d", &element);
}
