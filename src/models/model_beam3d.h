/*
 * Spatial beam model "beam3d": a linear two-node beam with a rectangular
 * section oriented by an "up" vector; axial, torsional and bending
 * stiffness, consistent mass and squeeze-film damping.
 */
#ifndef MODEL_BEAM3D_H
#define MODEL_BEAM3D_H

#include "modelmgr.h"

void model_beam3d_register(model_mgr_t self);

#endif
