/*
 * Models a straight beam with two nodes of six variables each, using 12x12 stiffness, mass and
 * damping matrices written in closed form. beam3d_init reads the material, and beam3d_set_position
 * then derives the length and the local axes, on which the matrices and the drawing depend.
 * beam3d_R builds the matrices in local coordinates, turns them into global ones and multiplies
 * them by the current state; beam3d_dR assembles the same matrices, scaled, without a state. They
 * are stored by columns and depend on geometry and material alone, so the element is linear.
 */
#include "model_beam3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "affine.h"
#include "mempool.h"
#include "mesh.h"
#include "netdraw.h"
#include "netout.h"
#include "vars.h"

typedef struct beam3d_t {
    element_t element;
    int node[2];
    int vars[12];   /* x, y, z, rx, ry, rz of the first node, then the second */
    double E;
    double G;
    double poisson;
    double density;
    double fluid;
    double viscosity;
    double l;
    double w;
    double h;
    double up[3];
    double transform[12];
} beam3d_t;

static const char *const beam3d_var_names[6] = {"x", "y", "z", "rx", "ry", "rz"};

static element_t *beam3d_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    (void) model;
    beam3d_t *self = (beam3d_t *) mempool_cget(mesh_pool(mesh), sizeof(beam3d_t));
    self->element.model = modelfunc;
    self->element.data = self;
    mesh_param_get_nodes(mesh, self->node, 2);

    material_t *material = mesh_param_get_material(mesh, "material");
    self->E = mesh_param_get_number(mesh, material, "Youngsmodulus");
    self->poisson = mesh_param_get_number(mesh, material, "Poisson");
    self->density = mesh_param_get_number(mesh, material, "density");
    self->viscosity = mesh_param_get_number(mesh, material, "viscosity");
    self->fluid = mesh_param_get_number(mesh, material, "fluid");
    self->w = mesh_param_get_number(mesh, material, "w");
    self->h = mesh_param_get_number(mesh, material, "h");

    // An explicit shear modulus wins. Otherwise the isotropic relation is used: E = 200 and
    // Poisson = 0.25 give G = 200 / 2.5 = 80.
    mesh_param_t *shear = mesh_param_byname(mesh, material, "shearmodulus");
    if (shear)
        self->G = mesh_param_number(mesh, shear);
    else
        self->G = self->E / (2 * (1 + self->poisson));

    mesh_param_t *up = mesh_param_byname(mesh, material, "up");
    if (!up) {
        // Only the z part is set, so the default (0, 0, 1) counts on zeroed memory from
        // mempool_cget.
        self->up[2] = 1;
    } else if (up->tag == MESH_PARAM_MATRIX && up->val.m.m * up->val.m.n == 3) {
        std::memcpy(self->up, up->val.m.data, 3 * sizeof(double));
    } else {
        mesh_error(mesh, "up vector had wrong type or size");
    }
    return &self->element;
}

/* Columns of A: e1 along the beam, e3 the part of up across it, e2 = e3 x e1. */
static void compute_transformation(mesh_t mesh, double *transform, const double *x1,
                                   const double *x2, double l, const double *up)
{
    double *e1 = transform;
    double *e2 = transform + 3;
    double *e3 = transform + 6;
    std::memset(transform, 0, 12 * sizeof(double));
    for (int i = 0; i < 3; ++i)
        e1[i] = (x2[i] - x1[i]) / l;

    // Removing the part of up along e1 leaves e3 at right angles to the beam. A beam along x with
    // up = (0, 0, 1) gives d = 0, e3 = (0, 0, 1) and e2 = (0, 1, 0), so local and global axes
    // coincide.
    double d = e1[0] * up[0] + e1[1] * up[1] + e1[2] * up[2];
    for (int i = 0; i < 3; ++i)
        e3[i] = up[i] - d * e1[i];
    double r = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
    // A vector this short has no dependable direction, and dividing by r would magnify its
    // rounding error. On this path e2 and the origin stay zero.
    if (r < 1e-8) {
        mesh_error(mesh, "Beam direction nearly coincides with 'up'");
        return;
    }

    for (int i = 0; i < 3; ++i)
        e3[i] /= r;
    e2[0] = e3[1] * e1[2] - e1[1] * e3[2];
    e2[1] = e3[2] * e1[0] - e1[2] * e3[0];
    e2[2] = e1[1] * e3[0] - e3[1] * e1[0];
    for (int i = 0; i < 3; ++i)
        transform[9 + i] = x1[i];
}

static void beam3d_set_position(void *pself, mesh_t mesh)
{
    // The length and axes are fixed from here on, so this has to run again if a node moves.
    beam3d_t *self = (beam3d_t *) pself;
    const double *x1 = mesh_node(mesh, self->node[0])->x;
    const double *x2 = mesh_node(mesh, self->node[1])->x;
    double dx = x2[0] - x1[0];
    double dy = x2[1] - x1[1];
    double dz = x2[2] - x1[2];
    self->l = std::sqrt(dx * dx + dy * dy + dz * dz);
    compute_transformation(mesh, self->transform, x1, x2, self->l, self->up);
}

static void beam3d_vars(void *pself, vars_mgr_t vars)
{
    beam3d_t *self = (beam3d_t *) pself;
    for (int i = 0; i < 12; ++i)
        self->vars[i] = vars_node(vars, self->node[i / 6], beam3d_var_names[i % 6]);
}

/* Adds v at (i, j) and, off the diagonal, at (j, i). */
static void add_symmetric(double *data, int n, int i, int j, double v)
{
    // For n = 12, the pair (1, 5) goes to data[61] and data[17]. The test keeps a diagonal value
    // from being added twice.
    data[n * j + i] += v;
    if (i != j)
        data[n * i + j] += v;
}

static void compute_mass(double *Mdata, int n, double mcoeff, double L, double W, double H)
{
    double A = W * H;
    double Jx = (W * W * W * H + W * H * H * H) / 12;
    // Indices 0 to 5 belong to the first node and 6 to 11 to the second, in the order of
    // beam3d_var_names; only pairs with i <= j are listed. The factors are shares of mcoeff: along
    // the axis 1/3 + 1/3 + 2 * 1/6 = 1, so a rigid shift moves the full mass.
    const struct { int i, j; double v; } entries[] = {
        {0, 0, 1.0 / 3}, {6, 6, 1.0 / 3}, {0, 6, 1.0 / 6},
        {1, 1, 13.0 / 35}, {2, 2, 13.0 / 35}, {7, 7, 13.0 / 35}, {8, 8, 13.0 / 35},
        {1, 7, 9.0 / 70}, {2, 8, 9.0 / 70},
        {3, 3, Jx / (3 * A)}, {9, 9, Jx / (3 * A)}, {3, 9, Jx / (6 * A)},
        {4, 4, L * L / 105}, {5, 5, L * L / 105},
        {10, 10, L * L / 105}, {11, 11, L * L / 105},
        {4, 10, -L * L / 140}, {5, 11, -L * L / 140},
        {1, 5, 11 * L / 210}, {7, 11, -11 * L / 210},
        {2, 4, -11 * L / 210}, {8, 10, 11 * L / 210},
        {1, 11, -13 * L / 420}, {5, 7, 13 * L / 420},
        {2, 10, 13 * L / 420}, {4, 8, -13 * L / 420},
    };
    for (const auto &e : entries)
        add_symmetric(Mdata, n, e.i, e.j, mcoeff * e.v);
}

/* Torsion constant of a W x H rectangle, a the longer and b the shorter side. */
static double torsion_constant(double W, double H)
{
    double a = std::max(W, H);
    double b = std::min(W, H);
    // Shorter over longer keeps the ratio at or below 1 and gives the same result when W and H are
    // swapped. A 1 x 1 section gives (1 / 16) * (16 / 3 - 3.08), about 0.141.
    double ba = b / a;
    double ba2 = ba * ba;
    return (a * b * b * b / 16) * (16.0 / 3 - 3.36 * ba * (1 - ba2 * ba2 / 12));
}

static void compute_stiffness(double *Kdata, int n, double cx, double E, double G,
                              double L, double W, double H)
{
    double A = W * H;
    // W is the size along local y and H along local z: Iz resists bending in the local x-y plane
    // and Iy in the x-z plane.
    double Iz = W * W * W * H / 12;
    double Iy = W * H * H * H / 12;
    double J = torsion_constant(W, H);
    double L2 = L * L;
    double L3 = L2 * L;
    // The 6 * E * I / L2 terms change sign between the two planes because a positive rz tilts the
    // beam towards +y but a positive ry tilts it towards -z. The end terms cancel, as 12 - 12 for
    // (1, 1) and (1, 7), so a rigid shift causes no force.
    const struct { int i, j; double v; } entries[] = {
        {0, 0, E * A / L}, {6, 6, E * A / L}, {0, 6, -E * A / L},
        {3, 3, G * J / L}, {9, 9, G * J / L}, {3, 9, -G * J / L},
        {1, 1, 12 * E * Iz / L3}, {7, 7, 12 * E * Iz / L3}, {1, 7, -12 * E * Iz / L3},
        {1, 5, 6 * E * Iz / L2}, {1, 11, 6 * E * Iz / L2},
        {5, 7, -6 * E * Iz / L2}, {7, 11, -6 * E * Iz / L2},
        {5, 5, 4 * E * Iz / L}, {11, 11, 4 * E * Iz / L}, {5, 11, 2 * E * Iz / L},
        {2, 2, 12 * E * Iy / L3}, {8, 8, 12 * E * Iy / L3}, {2, 8, -12 * E * Iy / L3},
        {2, 4, -6 * E * Iy / L2}, {2, 10, -6 * E * Iy / L2},
        {4, 8, 6 * E * Iy / L2}, {8, 10, 6 * E * Iy / L2},
        {4, 4, 4 * E * Iy / L}, {10, 10, 4 * E * Iy / L}, {4, 10, 2 * E * Iy / L},
    };
    for (const auto &e : entries)
        add_symmetric(Kdata, n, e.i, e.j, cx * e.v);
}

/* Klocal <- T Klocal T^T with T = diag(A, A, A, A). */
static void beam3d_transform(const double *transform, double *Klocal)
{
    // Takes one row at a time: a stride of 12 steps through the columns, which gives Klocal T^T.
    // The second loop then turns each column with a stride of 1 to put T in front.
    for (int r = 0; r < 12; ++r)
        for (int t = 0; t < 4; ++t)
            affine_apply_A_stride(transform, Klocal + r + 36 * t, 12);
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 12; ++c)
            affine_apply_A_stride(transform, Klocal + 12 * c + 3 * t, 1);
}

/* r += (K turned into global coordinates) * (the state gathered from target). */
static void beam3d_apply_global(const beam3d_t *self, double *K,
                                assemble_matrix_t *target, double *r)
{
    double local[12] = {0};
    assemble_matrix_add(target, (int *) self->vars, 12, local);
    // K is turned in place, so the caller cannot use it as a local matrix afterwards.
    beam3d_transform(self->transform, K);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i)
            r[i] += K[12 * j + i] * local[j];
}

static void beam3d_R(void *pself, assemble_matrix_t *R,
                     assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    beam3d_t *self = (beam3d_t *) pself;
    // The parts add up in global coordinates, so one assembly at the end is enough. A null state
    // leaves its part out.
    double r[12] = {0};
    if (x) {
        double K[144] = {0};
        compute_stiffness(K, 12, 1, self->E, self->G, self->l, self->w, self->h);
        beam3d_apply_global(self, K, x, r);
    }
    if (v) {
        double C[144] = {0};
        // Damping has the same shape as the mass matrix, with l * viscosity * w / fluid in place
        // of the total mass.
        compute_mass(C, 12, self->l * self->viscosity * self->w / self->fluid,
                     self->l, self->w, self->h);
        beam3d_apply_global(self, C, v, r);
    }
    if (a) {
        double M[144] = {0};
        compute_mass(M, 12, self->l * self->density * self->w * self->h,
                     self->l, self->w, self->h);
        beam3d_apply_global(self, M, a, r);
    }
    assemble_matrix_add(R, self->vars, 12, r);
}

static void beam3d_dR(void *pself, assemble_matrix_t *dR,
                      double cx, assemble_matrix_t *x,
                      double cv, assemble_matrix_t *v,
                      double ca, assemble_matrix_t *a)
{
    (void) x;
    (void) v;
    (void) a;
    beam3d_t *self = (beam3d_t *) pself;
    double K[144] = {0};
    /* The damping term only when asked for, so that a beam without a
     * fluid film (fluid = 0) still has a finite stiffness and mass. */
    double mc = ca * self->density * self->l * self->w * self->h;
    if (cv != 0)
        mc += cv * self->viscosity * self->l * self->w / self->fluid;
    // Both calls add to K, so the stiffness and the merged mass and damping share one transform
    // and one assembly.
    if (cx != 0)
        compute_stiffness(K, 12, cx, self->E, self->G, self->l, self->w, self->h);
    if (mc != 0)
        compute_mass(K, 12, mc, self->l, self->w, self->h);
    beam3d_transform(self->transform, K);
    assemble_matrix_add(dR, self->vars, 12, K);
}

static void beam3d_output(void *pself, netout_t *netout)
{
    beam3d_t *self = (beam3d_t *) pself;
    netout_string(netout, "model", "beam3d");
    netout_int_matrix(netout, "node", self->node, 1, 2);
    netout_double(netout, "E", self->E);
    netout_double(netout, "poisson", self->poisson);
    netout_double(netout, "G", self->G);
    netout_double(netout, "density", self->density);
    netout_double(netout, "fluid", self->fluid);
    netout_double(netout, "viscosity", self->viscosity);
    netout_double(netout, "l", self->l);
    netout_double(netout, "w", self->w);
    netout_double(netout, "h", self->h);
    netout_double_matrix(netout, "up", self->up, 1, 3);
    netout_double_matrix(netout, "transform", self->transform, 3, 4);
    netout_int_matrix(netout, "vars", self->vars, 1, 12);
}

static void beam3d_display(void *pself, netdraw_gc_t *gc)
{
    beam3d_t *self = (beam3d_t *) pself;
    netdraw_beam(gc, self->transform, self->l, self->w, self->h, self->vars);
}

void model_beam3d_register(model_mgr_t self)
{
    // destroy and displace stay null: the memory comes from the mesh's pool, and a beam prescribes
    // no displacements.
    model_element_t element = {};
    element.init = beam3d_init;
    element.set_position = beam3d_set_position;
    element.vars = beam3d_vars;
    element.R = beam3d_R;
    element.dR = beam3d_dR;
    element.output = beam3d_output;
    element.display = beam3d_display;
    model_mgr_add_element(self, "beam3d", &element);
}
