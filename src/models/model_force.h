/*
 * Force and displacement models: constant loads ("force") or prescribed
 * values ("displace") on named variables of one node.
 */
#ifndef MODEL_FORCE_H
#define MODEL_FORCE_H

#include "modelmgr.h"

void model_force_register(model_mgr_t self);

#endif
