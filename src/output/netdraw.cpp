/*
 * Sends each drawing request to the method table of gc and breaks it down when the method is null:
 * a beam becomes quadrilaterals, a polygon its edges. For a beam, netdraw_beam_shape reads the end
 * values from the state, turns them into local components, shapes the tube along the local axis
 * and only then maps it to global coordinates. Points and face numbering are computed separately,
 * so a back end can take both without drawing anything.
 */
#include "netdraw.h"

#include <cstring>

#include "affine.h"
#include "kassert.h"

enum { BEAM_STATIONS = 10, BEAM_CORNERS = 4, BEAM_STATION_STRIDE = 3 * BEAM_CORNERS };
// These tie the header's literal counts to the stations: 10 * 4 = 40 points, and 2 ends plus 9
// segments of 4 sides = 38 faces.
static_assert(NETDRAW_BEAM_POINTS == BEAM_STATIONS * BEAM_CORNERS);
static_assert(NETDRAW_BEAM_FACES == 2 + (BEAM_STATIONS - 1) * BEAM_CORNERS);

void netdraw_line(netdraw_gc_t *gc, const double *x1, const double *x2)
{
    KASSERT(gc->methods->line);
    gc->methods->line(gc->data, x1, x2);
}

void netdraw_line_xyz(netdraw_gc_t *gc, double x1, double y1, double z1,
                      double x2, double y2, double z2)
{
    double p1[3] = {x1, y1, z1};
    double p2[3] = {x2, y2, z2};
    netdraw_line(gc, p1, p2);
}

void netdraw_plane(netdraw_gc_t *gc, const double *xpts, int npts)
{
    if (gc->methods->plane) {
        gc->methods->plane(gc->data, xpts, npts);
        return;
    }
    // With npts = 0 the closing edge below would start from a point before the array. A back end's
    // own plane method receives such counts unfiltered.
    if (npts <= 0)
        return;
    netdraw_line(gc, xpts, xpts + 3 * (npts - 1));
    for (int k = 0; k + 1 < npts; ++k)
        netdraw_line(gc, xpts + 3 * k, xpts + 3 * (k + 1));
}

void netdraw_plane_quad(netdraw_gc_t *gc, const double *x1, const double *x2,
                        const double *x3, const double *x4)
{
    double pts[12];
    std::memcpy(pts + 0, x1, 3 * sizeof(double));
    std::memcpy(pts + 3, x2, 3 * sizeof(double));
    std::memcpy(pts + 6, x3, 3 * sizeof(double));
    std::memcpy(pts + 9, x4, 3 * sizeof(double));
    netdraw_plane(gc, pts, 4);
}

double *netdraw_get_x(netdraw_gc_t *gc)
{
    return gc->methods->get_x ? gc->methods->get_x(gc->data) : nullptr;
}

/* The 12 end values of the beam from the state vector x, turned into
 * local components; slots without a variable (or no state) are 0. */
static void beam_get_local(const double *transform, double *xlocal,
                           const double *x, const int *vindex)
{
    for (int k = 0; k < 12; ++k)
        xlocal[k] = (x && vindex && vindex[k] >= 0) ? x[vindex[k]] : 0.0;
    // Displacements and rotations are vectors, so only the linear part acts on them, not the
    // origin b. The transpose undoes A only if A is a pure rotation, so the transform must not
    // scale.
    for (int k = 0; k < 12; k += 3)
        affine_apply_AT(transform, xlocal + k);
}

void hermite(double *f, int stride, double L, int n,
             double f0, double f00, double fL, double fLL)
{
    // Newton divided differences on the nodes 0, 0, L, L; L must not be 0. For L = 2 and end data
    // 0, 0, 4, 6 they are 2, 1 and 0.5, which gives p(s) = 0.5 s^3: p(2) = 4 and p'(2) = 6.
    double f0L = (fL - f0) / L;
    double f00L = (f0L - f00) / L;
    double f00LL = ((fLL - f0L) / L - f00L) / L;
    for (int k = 0; k < n; ++k) {
        double s = n > 1 ? L * k / (n - 1) : 0.0;
        f[k * stride] = f0 + s * (f00 + s * (f00L + (s - L) * f00LL));
    }
}

/* The turn of an end cross-section about the local x axis by its twist. */
static void beam_twist(double *R, double angle)
{
    affine_identity(R);
    affine_rotate_ox(R, angle);
}

/* Corner i of the cross-section, turned by the twist R. */
static void beam_corner(double *c, int i, double w, double h, const double *R)
{
    // The corners go round the rectangle, so neighbours in number share an edge; netdraw_beam_face
    // relies on this order.
    static const double sy[BEAM_CORNERS] = {0.5, 0.5, -0.5, -0.5};
    static const double sz[BEAM_CORNERS] = {-0.5, 0.5, 0.5, -0.5};
    c[0] = 0.0;
    c[1] = sy[i] * w;
    c[2] = sz[i] * h;
    affine_apply(R, c);
}

void beam_points(double *pts, double l, double w, double h,
                 const double *xlocal, const double *transform)
{
    const double u1x = xlocal[0], u1y = xlocal[1], u1z = xlocal[2];
    const double tx1 = xlocal[3], ty1 = xlocal[4], tz1 = xlocal[5];
    const double u2x = xlocal[6], u2y = xlocal[7], u2z = xlocal[8];
    const double tx2 = xlocal[9], ty2 = xlocal[10], tz2 = xlocal[11];
    const int last = BEAM_STATIONS - 1;
    double R1[12], R2[12];
    beam_twist(R1, tx1);
    beam_twist(R2, tx2);

    for (int i = 0; i < BEAM_CORNERS; ++i) {
        double A[3], B[3];
        beam_corner(A, i, w, h, R1);
        beam_corner(B, i, w, h, R2);
        // The axial position is linear between the displaced ends. With l = 9, u1x = 0 and u2x =
        // 0.9, station 5 lies at 5 * 9.9 / 9 = 5.5.
        for (int j = 0; j < BEAM_STATIONS; ++j)
            pts[BEAM_STATION_STRIDE * j + 3 * i] =
                ((last - j) * (u1x + A[0]) + j * (l + u2x + B[0])) / last;
        hermite(pts + 3 * i + 1, BEAM_STATION_STRIDE, l, BEAM_STATIONS,
                u1y + A[1], tz1, u2y + B[1], tz2);
        // The slope of z along the axis is minus the rotation about y, while the slope of y above
        // is plus the rotation about z.
        hermite(pts + 3 * i + 2, BEAM_STATION_STRIDE, l, BEAM_STATIONS,
                u1z + A[2], -ty1, u2z + B[2], -ty2);
    }
    for (int p = 0; p < BEAM_STATIONS * BEAM_CORNERS; ++p)
        affine_apply(transform, pts + 3 * p);
}

void netdraw_beam_face(int f, int *corners)
{
    const int last = BEAM_STATIONS - 1;
    if (f < 2) {
        for (int i = 0; i < BEAM_CORNERS; ++i)
            corners[i] = BEAM_CORNERS * (f == 0 ? 0 : last) + i;
        return;
    }
    // Side faces count four to a segment, between stations j - 1 and j. Face 7 has j = 2 and k =
    // 1, so its corners are 5, 9, 10, 6; for k = 3 the next corner wraps to 0.
    int j = (f - 2) / BEAM_CORNERS + 1;
    int k = (f - 2) % BEAM_CORNERS;
    int k1 = (k + 1) % BEAM_CORNERS;
    corners[0] = BEAM_CORNERS * (j - 1) + k;
    corners[1] = BEAM_CORNERS * j + k;
    corners[2] = BEAM_CORNERS * j + k1;
    corners[3] = BEAM_CORNERS * (j - 1) + k1;
}

/* The end faces first, then the sides of each segment in turn. */
void beam_draw(netdraw_gc_t *gc, const double *pts)
{
    for (int f = 0; f < NETDRAW_BEAM_FACES; ++f) {
        int c[4];
        netdraw_beam_face(f, c);
        netdraw_plane_quad(gc, pts + 3 * c[0], pts + 3 * c[1], pts + 3 * c[2], pts + 3 * c[3]);
    }
}

void netdraw_beam_shape(double *pts, const double *transform, double l, double w,
                        double h, const int *vindex, const double *x)
{
    double xlocal[12];
    beam_get_local(transform, xlocal, x, vindex);
    beam_points(pts, l, w, h, xlocal, transform);
}

void netdraw_beam(netdraw_gc_t *gc, const double *transform,
                  double l, double w, double h, const int *vindex)
{
    if (gc->methods->beam) {
        gc->methods->beam(gc->data, transform, l, w, h, vindex);
        return;
    }
    double pts[3 * NETDRAW_BEAM_POINTS];
    netdraw_beam_shape(pts, transform, l, w, h, vindex, netdraw_get_x(gc));
    beam_draw(gc, pts);
}
