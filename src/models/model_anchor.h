/*
 * Anchor model: clamps all six variables of one node to zero.
 */
#ifndef MODEL_ANCHOR_H
#define MODEL_ANCHOR_H

#include "modelmgr.h"

void model_anchor_register(model_mgr_t self);

#endif
