/*
 * The standard model library as one registration: every model of this
 * folder but the test models, which the program registers on its own.
 */
#ifndef MODEL_STANDARD_H
#define MODEL_STANDARD_H

#include "modelmgr.h"

/* Registers anchor, force, beam2d, beam3d, rigid and gap, in this order
 * (with the extra names each of them registers). */
void model_mgr_standard_register(model_mgr_t self);

#endif
