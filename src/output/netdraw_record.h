/*
 * Drawing recorder: what one element's display operation draws, kept as
 * points and cells for the file back ends.
 *
 * An element is drawn twice, undeformed and at the state, and the two
 * drawings give the same points in the same order; the difference is the
 * displacement of each drawn point. A cell is a list of point numbers
 * local to the element: 2 for a line, npts for a polygon, 4 for each face
 * of a beam's tube, whose 40 corners are shared by its 38 faces.
 */
#ifndef NETDRAW_RECORD_H
#define NETDRAW_RECORD_H

#include "mesh.h"

typedef struct netdraw_record_struct *netdraw_record_t;

/* x: the state (doubles indexed by variable number), or null to draw
 * every element undeformed. */
netdraw_record_t netdraw_record_create(const double *x);
void netdraw_record_destroy(netdraw_record_t self);

/* Records element e. With deformed false only the undeformed drawing is
 * made, and netdraw_record_moved is not to be read. */
void netdraw_record_element(netdraw_record_t self, element_t *e, bool deformed);

int netdraw_record_npoints(netdraw_record_t self);
const double *netdraw_record_points(netdraw_record_t self);   /* undeformed */
const double *netdraw_record_moved(netdraw_record_t self);    /* at the state */
int netdraw_record_ncells(netdraw_record_t self);
int netdraw_record_cell_size(netdraw_record_t self, int c);
const int *netdraw_record_cell(netdraw_record_t self, int c);  /* point numbers */

/* The model name that element e's output operation writes, "" if none. */
const char *netdraw_record_model(element_t *e);

#endif
