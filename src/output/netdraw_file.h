/*
 * Drawing files: the back end is chosen by the extension of the file's
 * name (".svg", ".vtu"). The file is written under a temporary name in
 * the same directory and renamed to its name only when complete, so a
 * failed write leaves nothing under the name (an older file there stays).
 */
#ifndef NETDRAW_FILE_H
#define NETDRAW_FILE_H

#include "mesh.h"
#include "netdraw_svg.h"

/* The known extensions, for messages: ".svg, .vtu". */
extern const char netdraw_file_extensions[];

/* Whether the name ends in a known extension. */
bool netdraw_file_known(const char *name);

/* Draws mesh at the state x (doubles indexed by variable number; null
 * draws it undeformed) into the file name, whose extension must be
 * known; svg holds the options of the SVG back end. Returns 0, or the
 * errno of the step that failed. */
int netdraw_file_write(const char *name, mesh_t mesh, const double *x,
                       const netdraw_svg_options_t *svg);

#endif
