/*
 * Text writer: the human-readable dump of a whole mesh.
 *
 * Writes the nodes, an empty line, then every material block and every
 * element block, to fp. Nothing is flushed or closed; the stream belongs
 * to the caller.
 */
#ifndef NETOUT_FILE_H
#define NETOUT_FILE_H

#include <cstdio>

#include "mesh.h"

void netout_file(FILE *fp, mesh_t mesh);

#endif
