/*
 * Three-dimensional affine transforms.
 *
 * A transform T is 12 doubles for x -> A x + b: T[0..8] is A by columns
 * (A(i, j) = T[3j + i]), T[9..11] is b. Every modifying operation puts its
 * map after the existing one, so it also acts on b. Angles are radians;
 * the rotations turn coordinates by -angle about their axis (the frame
 * turns by +angle). A point is x[0], x[stride], x[2*stride].
 */
#ifndef AFFINE_H
#define AFFINE_H

void affine_identity(double *T);
void affine_translate(double *T, const double *c);
void affine_translate_xyz(double *T, double x, double y, double z);
void affine_rotate_ox(double *T, double ox);
void affine_rotate_oy(double *T, double oy);
void affine_rotate_oz(double *T, double oz);
void affine_scale(double *T, double s);
void affine_scale_x(double *T, double s);
void affine_scale_y(double *T, double s);
void affine_scale_z(double *T, double s);

/* S = T applied after S; T is unchanged. */
void affine_compose(const double *T, double *S);

void affine_apply(const double *T, double *x);
void affine_apply_stride(const double *T, double *x, int stride);
void affine_apply_A(const double *T, double *x);
void affine_apply_AT(const double *T, double *x);
void affine_apply_AT_stride(const double *T, double *x, int stride);

/* x = L x for the linear part read with L(i, j) = T[i*ri + j*rj]:
 * (ri, rj) = (1, 3) is A, (3, 1) its transpose. In the header, so that
 * the element models' inner loops transform their matrices inline. */
inline void affine_apply_linear(const double *T, double *x, int stride, int ri, int rj)
{
    double x0 = x[0], x1 = x[stride], x2 = x[2 * stride];
    for (int i = 0; i < 3; ++i)
        x[i * stride] = T[i * ri] * x0 + T[i * ri + rj] * x1 + T[i * ri + 2 * rj] * x2;
}

inline void affine_apply_A_stride(const double *T, double *x, int stride)
{
    affine_apply_linear(T, x, stride, 1, 3);
}

#endif
