/*
 * VTK XML unstructured-grid back end (ASCII), for ParaView and other
 * viewers of that format.
 *
 * Every element is drawn through its display operation: lines become line
 * cells, polygons polygon cells (triangles and quadrilaterals by their own
 * types), beams their tube of 40 shared corners and 38 quadrilaterals.
 * Points are the undeformed drawing. The point data "displacement" moves
 * each point to where the drawing at the state puts it, so that warping
 * by that vector with factor 1 shows the deformed device. The cell data
 * "element" is the element number (from 1) and "model" the number of its
 * model; the field data holds one array per drawn model, named after the
 * model and holding its number.
 */
#ifndef NETDRAW_VTU_H
#define NETDRAW_VTU_H

#include <cstdio>

#include "mesh.h"

/* Writes the drawing of mesh at the state x (doubles indexed by variable
 * number; null draws the undeformed device) to fp. Returns 0, or the
 * errno of the first write that failed. */
int netdraw_vtu_write(FILE *fp, mesh_t mesh, const double *x);

#endif
