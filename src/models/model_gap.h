/*
 * Electrostatic gap model "gap2d": the force and moment between two
 * parallel plates at a fixed voltage, with a fringing-field term.
 */
#ifndef MODEL_GAP_H
#define MODEL_GAP_H

#include "modelmgr.h"

void model_gap_register(model_mgr_t self);

#endif
