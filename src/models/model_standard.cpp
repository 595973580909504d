/*
 * Fills one model manager by handing it to six register functions in turn; they pass nothing to
 * each other.
 */
#include "model_standard.h"

#include "model_anchor.h"
#include "model_beam2d.h"
#include "model_beam3d.h"
#include "model_force.h"
#include "model_gap.h"
#include "model_rigid.h"

void model_mgr_standard_register(model_mgr_t self)
{
    model_anchor_register(self);
    model_force_register(self);
    model_beam2d_register(self);
    model_beam3d_register(self);
    model_rigid_register(self);
    model_gap_register(self);
}
