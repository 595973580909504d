/*
 * Planar beam model "beam2d": a linear two-node Euler-Bernoulli beam in
 * the x-y plane with axial and bending stiffness and a consistent mass.
 */
#ifndef MODEL_BEAM2D_H
#define MODEL_BEAM2D_H

#include "modelmgr.h"

void model_beam2d_register(model_mgr_t self);

#endif
