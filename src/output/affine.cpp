/*
 * Builds and applies affine maps x -> A x + b held in 12 doubles: the columns of A in T[0] to
 * T[8], then b in T[9] to T[11]. A transform starts from affine_identity, and each later step acts
 * after what T already does, so the order of calls matters. Row operations run over all four
 * columns and hence change b as well.
 */
#include "affine.h"

#include <cmath>

void affine_identity(double *T)
{
    for (int k = 0; k < 12; ++k)
        T[k] = 0.0;
    T[0] = T[4] = T[8] = 1.0;
}

void affine_translate(double *T, const double *c)
{
    affine_translate_xyz(T, c[0], c[1], c[2]);
}

void affine_translate_xyz(double *T, double x, double y, double z)
{
    // b is added after A, so a shift made here is not affected by the A already in T.
    T[9] += x;
    T[10] += y;
    T[11] += z;
}

/* Turns rows r and q of every column of [A b]: r' = co r + si q,
 * q' = -si r + co q. */
static void affine_rotate_rows(double *T, int r, int q, double angle)
{
    double co = std::cos(angle);
    double si = std::sin(angle);
    for (int col = 0; col < 12; col += 3) {
        // Both old values are saved first, since the second row still needs the r entry that the
        // first assignment overwrites.
        double a = T[col + r];
        double b = T[col + q];
        T[col + r] = co * a + si * b;
        T[col + q] = -si * a + co * b;
    }
}

void affine_rotate_ox(double *T, double ox) { affine_rotate_rows(T, 1, 2, ox); }
// The rows are given as 2, 0 to keep the cyclic order of the axes; swapping them would reverse the
// angle.
void affine_rotate_oy(double *T, double oy) { affine_rotate_rows(T, 2, 0, oy); }
// A quarter turn takes (1, 0, 0) to (0, -1, 0).
void affine_rotate_oz(double *T, double oz) { affine_rotate_rows(T, 0, 1, oz); }

// Scales b too: after a shift by 1 in x, scaling by 2 leaves a shift of 2.
void affine_scale(double *T, double s)
{
    for (int k = 0; k < 12; ++k)
        T[k] *= s;
}

static void affine_scale_row(double *T, int row, double s)
{
    for (int col = 0; col < 12; col += 3)
        T[col + row] *= s;
}

void affine_scale_x(double *T, double s) { affine_scale_row(T, 0, s); }
void affine_scale_y(double *T, double s) { affine_scale_row(T, 1, s); }
void affine_scale_z(double *T, double s) { affine_scale_row(T, 2, s); }

// Replaces S by the map that applies S first and T second: A becomes At As and b becomes At bs +
// bt.
void affine_compose(const double *T, double *S)
{
    /* Work on a copy of T so that composing a transform with itself
     * reads T's old entries throughout. */
    double Tc[12];
    for (int k = 0; k < 12; ++k)
        Tc[k] = T[k];
    for (int col = 0; col < 12; col += 3)
        affine_apply_A(Tc, S + col);
    affine_translate(S, Tc + 9);
}

void affine_apply(const double *T, double *x)
{
    affine_apply_stride(T, x, 1);
}

// The coordinates are x[0], x[stride] and x[2 * stride], so stride 4 touches entries 0, 4 and 8. b
// must be added after A, or it would be multiplied as well.
void affine_apply_stride(const double *T, double *x, int stride)
{
    affine_apply_A_stride(T, x, stride);
    x[0] += T[9];
    x[stride] += T[10];
    x[2 * stride] += T[11];
}

void affine_apply_A(const double *T, double *x)
{
    affine_apply_A_stride(T, x, 1);
}

void affine_apply_AT(const double *T, double *x)
{
    affine_apply_AT_stride(T, x, 1);
}

void affine_apply_AT_stride(const double *T, double *x, int stride)
{
    affine_apply_linear(T, x, stride, 3, 1);
}
