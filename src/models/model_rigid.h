/*
 * Planar rigid body models: "rigid" marks a body's reference node and
 * "constraint2d" (also "constraint") ties a second node rigidly to a first
 * one through three Lagrange multipliers.
 */
#ifndef MODEL_RIGID_H
#define MODEL_RIGID_H

#include "modelmgr.h"

void model_rigid_register(model_mgr_t self);

#endif
