#include "model_beam2d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "affine.h"
#include "mempool.h"
#include "mesh.h"
#include "netdraw.h"
#include "netout.h"
#include "vars.h"

typedef struct beam2d_t {
    element_t element;
    int node[2];
    int vars[6];   /* x, y, rz of the first node, then of the second */
    double density;
    double Kaxial;
    double EI;
    double EA;
    double l;
    double w;
    double h;
    double transform[12];
} beam2d_t;

static const char *const beam2d_var_names[3] = {"x", "y", "rz"};

static element_t *beam2d_init(mesh_t mesh, const char *model, model_element_t *modelfunc)
{
    (void) model;
    beam2d_t *self = (beam2d_t *) mempool_cget(mesh_pool(mesh), sizeof(beam2d_t));
    self->element.model = modelfunc;
    self->element.data = self;

    mesh_param_get_nodes(mesh, self->node, 2);
    material_t *material = mesh_param_get_material(mesh, "material");
    double rho = mesh_param_get_number(mesh, material, "density");
    double E = mesh_param_get_number(mesh, material, "Youngsmodulus");
    self->w = mesh_param_get_number(mesh, material, "w");
    self->h = mesh_param_get_number(mesh, material, "h");

    self->EA = self->h * self->w * E;
    self->EI = self->EA * self->w * self->w / 12;
    self->density = rho;
    return &self->element;
}

/* Local x runs from x1 to x2 in the x-y plane; rz is the same in both frames. */
static void compute_transformation(double *transform, const double *x1,
                                   const double *x2, double l)
{
    double c = (x2[0] - x1[0]) / l;
    double s = (x2[1] - x1[1]) / l;
    std::memset(transform, 0, 12 * sizeof(double));
    transform[0] = c;
    transform[1] = s;
    transform[3] = -s;
    transform[4] = c;
    transform[8] = 1;
    transform[9] = x1[0];
    transform[10] = x1[1];
    transform[11] = x1[2];
}

static void beam2d_set_position(void *pself, mesh_t mesh)
{
    beam2d_t *self = (beam2d_t *) pself;
    const double *x1 = mesh_node(mesh, self->node[0])->x;
    const double *x2 = mesh_node(mesh, self->node[1])->x;
    double dx = x2[0] - x1[0];
    double dy = x2[1] - x1[1];
    self->l = std::sqrt(dx * dx + dy * dy);
    self->Kaxial = self->EA / self->l;
    compute_transformation(self->transform, x1, x2, self->l);
}

static void beam2d_vars(void *pself, vars_mgr_t vars)
{
    beam2d_t *self = (beam2d_t *) pself;
    for (int i = 0; i < 6; ++i)
        self->vars[i] = vars_node(vars, self->node[i / 3], beam2d_var_names[i % 3]);
}

/* K += c times the local stiffness (6x6 by columns, u1 v1 t1 u2 v2 t2). */
static void beam2d_add_stiffness(const beam2d_t *self, double *K, double c)
{
    double l = self->l;
    double k = c * self->EI / (l * l * l);
    double Ka = c * self->Kaxial;
    const double table[36] = {
        Ka,  0,          0,              -Ka, 0,          0,
        0,   12 * k,     6 * l * k,      0,   -12 * k,    6 * l * k,
        0,   6 * l * k,  4 * l * l * k,  0,   -6 * l * k, 2 * l * l * k,
        -Ka, 0,          0,              Ka,  0,          0,
        0,   -12 * k,    -6 * l * k,     0,   12 * k,     -6 * l * k,
        0,   6 * l * k,  2 * l * l * k,  0,   -6 * l * k, 4 * l * l * k,
    };
    for (int i = 0; i < 36; ++i)
        K[i] += table[i];
}

/* M += c times the local consistent mass. */
static void beam2d_add_mass(const beam2d_t *self, double *M, double c)
{
    double l = self->l;
    double m = c * self->density * self->w * self->h * l / 420;
    const double table[36] = {
        140, 0,        0,            70,  0,        0,
        0,   156,      22 * l,       0,   54,       -13 * l,
        0,   22 * l,   4 * l * l,    0,   13 * l,   -3 * l * l,
        70,  0,        0,            140, 0,        0,
        0,   54,       13 * l,       0,   156,      -22 * l,
        0,   -13 * l,  -3 * l * l,   0,   -22 * l,  4 * l * l,
    };
    for (int i = 0; i < 36; ++i)
        M[i] += m * table[i];
}

/* G = T L T^T with T = diag(A, A), A the in-plane turn of the transform
 * (A(i, j) = transform[i + 3j], rotating x-y and keeping rz). Every 3x3
 * block of the local matrices couples u with u only and v, t with v, t
 * only, so a block [a 0 0; 0 b d; 0 e f] turns into the closed form below:
 * the products of applying A to its rows and then to its columns, less
 * the ones by a zero. */
static void beam2d_transform(const double *transform, const double *L, double *G)
{
    const double c = transform[0], s = transform[1], ms = transform[3], c2 = transform[4];
    for (int bj = 0; bj < 6; bj += 3)
        for (int bi = 0; bi < 6; bi += 3) {
            const double *B = L + 6 * bj + bi;
            double *Z = G + 6 * bj + bi;
            double a = B[0], b = B[7], e = B[8], d = B[13], f = B[14];
            double ca = c * a, sa = s * a, mb = ms * b, cb = c2 * b;
            Z[0] = c * ca + ms * mb;
            Z[1] = s * ca + c2 * mb;
            Z[2] = ms * e;
            Z[6] = c * sa + ms * cb;
            Z[7] = s * sa + c2 * cb;
            Z[8] = c2 * e;
            Z[12] = ms * d;
            Z[13] = c2 * d;
            Z[14] = f;
        }
}

/* r += Klocal * (the state in target, turned into local coordinates). */
static void beam2d_apply_local(const beam2d_t *self, const double *Klocal,
                               assemble_matrix_t *target, double *r)
{
    double local[6] = {0};
    assemble_matrix_add(target, (int *) self->vars, 6, local);
    affine_apply_AT(self->transform, local);
    affine_apply_AT(self->transform, local + 3);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            r[i] += Klocal[6 * j + i] * local[j];
}

static void beam2d_R(void *pself, assemble_matrix_t *R,
                     assemble_matrix_t *x, assemble_matrix_t *v, assemble_matrix_t *a)
{
    (void) v;
    beam2d_t *self = (beam2d_t *) pself;
    double r[6] = {0};
    if (x) {
        double K[36] = {0};
        beam2d_add_stiffness(self, K, 1);
        beam2d_apply_local(self, K, x, r);
    }
    if (a) {
#ifdef KAVLO_MINIMAL
        /* Kept on purpose, byte for byte: the minimal configuration has
         * always traced this line, and no script there passes
         * accelerations. Elsewhere a transient analysis passes them at
         * every step, and a trace would corrupt its output. Pinned by
         * Beam2dTrace (minimal) and Beam2dQuiet (full). */
        std::printf("In mass contribution to R\n");
#endif
        double M[36] = {0};
        beam2d_add_mass(self, M, 1);
        beam2d_apply_local(self, M, a, r);
    }
    affine_apply_A(self->transform, r);
    affine_apply_A(self->transform, r + 3);
    assemble_matrix_add(R, self->vars, 6, r);
}

static void beam2d_dR(void *pself, assemble_matrix_t *dR,
                      double cx, assemble_matrix_t *x,
                      double cv, assemble_matrix_t *v,
                      double ca, assemble_matrix_t *a)
{
    (void) x;
    (void) cv;
    (void) v;
    (void) a;
    beam2d_t *self = (beam2d_t *) pself;
    double L[36] = {0}, G[36];
    if (cx != 0) {
        beam2d_add_stiffness(self, L, cx);
        beam2d_transform(self->transform, L, G);
        assemble_matrix_add(dR, self->vars, 6, G);
    }
    if (ca != 0) {
        std::memset(L, 0, sizeof L);
        beam2d_add_mass(self, L, ca);
        beam2d_transform(self->transform, L, G);
        assemble_matrix_add(dR, self->vars, 6, G);
    }
}

static void beam2d_output(void *pself, netout_t *netout)
{
    beam2d_t *self = (beam2d_t *) pself;
    netout_string(netout, "model", "beam2d");
    netout_int_matrix(netout, "node", self->node, 1, 2);
    netout_double(netout, "density", self->density);
    netout_double(netout, "Kaxial", self->Kaxial);
    netout_double(netout, "EI", self->EI);
    netout_double(netout, "l", self->l);
    netout_double(netout, "w", self->w);
    netout_double(netout, "h", self->h);
    netout_double_matrix(netout, "transform", self->transform, 3, 4);
    netout_int_matrix(netout, "vars", self->vars, 1, 6);
}

static void beam2d_display(void *pself, netdraw_gc_t *gc)
{
    beam2d_t *self = (beam2d_t *) pself;
    const int *v = self->vars;
    /* Per node x, y, z, rx, ry, rz; the planar beam has only x, y and rz. */
    const int table[12] = {v[0], v[1], -1, -1, -1, v[2], v[3], v[4], -1, -1, -1, v[5]};
    netdraw_beam(gc, self->transform, self->l, self->w, self->h, table);
}

void model_beam2d_register(model_mgr_t self)
{
    model_element_t element = {};
    element.init = beam2d_init;
    element.set_position = beam2d_set_position;
    element.vars = beam2d_vars;
    element.R = beam2d_R;
    element.dR = beam2d_dR;
    element.output = beam2d_output;
    element.display = beam2d_display;
    model_mgr_add_element(self, "beam2d", &element);
}
