/*
 * Drawing interface.
 *
 * A back end supplies up to four operations; line is required, the others
 * may be null. Missing operations are filled in here: planes are drawn as
 * their outline of lines, beams as a tube of planes through ten
 * cross-sections following the cubic Hermite shape of the end values.
 *
 * Points are 3 doubles in global coordinates. A beam is given by its
 * local-to-global affine transform (the axis is local x, from 0 to l),
 * its length l, width w (local y), height h (local z), and 12 variable
 * slots (per node: translations x, y, z then rotations x, y, z; negative
 * for none) indexing the state vector returned by get_x.
 */
#ifndef NETDRAW_H
#define NETDRAW_H

typedef struct netdraw_fun_t {
    void (*line)(void *data, const double *x1, const double *x2);
    void (*plane)(void *data, const double *xpts, int npts);
    void (*beam)(void *data, const double *transform,
                 double l, double w, double h, const int *vindex);
    double *(*get_x)(void *data);
} netdraw_fun_t;

struct netdraw_gc_t {
    netdraw_fun_t *methods;
    void *data;
};
typedef struct netdraw_gc_t netdraw_gc_t;

void netdraw_line(netdraw_gc_t *gc, const double *x1, const double *x2);
void netdraw_line_xyz(netdraw_gc_t *gc, double x1, double y1, double z1,
                      double x2, double y2, double z2);
void netdraw_plane(netdraw_gc_t *gc, const double *xpts, int npts);
void netdraw_plane_quad(netdraw_gc_t *gc, const double *x1, const double *x2,
                        const double *x3, const double *x4);
void netdraw_beam(netdraw_gc_t *gc, const double *transform,
                  double l, double w, double h, const int *vindex);
double *netdraw_get_x(netdraw_gc_t *gc);

/* Built-in beam shape, used when the back end has no beam operation. */

/* Writes n samples of the cubic with p(0) = f0, p'(0) = f00, p(L) = fL,
 * p'(L) = fLL to f[k*stride], at s = L*k/(n-1). */
void hermite(double *f, int stride, double L, int n,
             double f0, double f00, double fL, double fLL);

/* Fills pts (120 doubles) with 10 stations of 4 corners each; point
 * (station j, corner i) starts at pts[12j + 3i]. xlocal holds the 12 end
 * values in local components. */
void beam_points(double *pts, double l, double w, double h,
                 const double *xlocal, const double *transform);

/* Draws the 2 end faces and the 36 side faces of the points above. */
void beam_draw(netdraw_gc_t *gc, const double *pts);

/* The tube as shared points, for back ends that keep a beam's corners
 * once: NETDRAW_BEAM_POINTS points (the layout of beam_points) and
 * NETDRAW_BEAM_FACES quadrilaterals given by point numbers, in the order
 * beam_draw draws them. */
enum { NETDRAW_BEAM_POINTS = 40, NETDRAW_BEAM_FACES = 38 };

/* Fills pts (3 * NETDRAW_BEAM_POINTS doubles) with the beam's corners in
 * global coordinates, deformed by the state x (null: undeformed). */
void netdraw_beam_shape(double *pts, const double *transform, double l, double w,
                        double h, const int *vindex, const double *x);

/* The point numbers of face f's four corners. */
void netdraw_beam_face(int f, int *corners);

#endif
