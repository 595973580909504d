/*
 * Test models: the element model "test", which keeps its nodes and
 * parameters and writes them back out, and the default material model,
 * which answers parameter lookups from its own statement and then from
 * its "parent" material.
 */
#ifndef MODEL_TEST_H
#define MODEL_TEST_H

#include "modelmgr.h"

void model_test_register(model_mgr_t self);

#endif
