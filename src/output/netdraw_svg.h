/*
 * SVG back end: a plain drawing of the device for a browser or a report.
 *
 * The device is projected along a view direction (by default the z axis,
 * which shows the x-y plane with x to the right and y up). The undeformed
 * drawing is thin and grey; the drawing at the state lies over it with
 * its displacements magnified, by a given factor or by one chosen so that
 * the largest displacement is a tenth of the device's size. Nodes are
 * marked at both places. A corner legend gives the magnification and a
 * scale bar in metres, and a title heads the picture.
 *
 * The device group carries its own transform from projected coordinates
 * (metres) to pixels, so the picture keeps the exact geometry.
 */
#ifndef NETDRAW_SVG_H
#define NETDRAW_SVG_H

#include <cstdio>

#include "mesh.h"

typedef struct netdraw_svg_options_t {
    double view[3];     /* towards the viewer; not all zero */
    double scale;       /* displacement magnification; 0 chooses one */
    const char *title;  /* may be null */
} netdraw_svg_options_t;

/* view (0, 0, 1), scale 0, no title. */
netdraw_svg_options_t netdraw_svg_defaults(void);

/* Writes the drawing of mesh at the state x (doubles indexed by variable
 * number; null: undeformed only) to fp. Returns 0, or the errno of a
 * failed write. */
int netdraw_svg_write(FILE *fp, mesh_t mesh, const double *x, const netdraw_svg_options_t *opt);

/* The magnification chosen when none is given: 1 when the largest
 * displacement is at least a tenth of the size, otherwise the factor that
 * makes it a tenth, rounded down to 1, 2 or 5 times a power of ten. */
double netdraw_svg_auto_scale(double max_displacement, double size);

#endif
