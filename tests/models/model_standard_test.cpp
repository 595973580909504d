/*
 * Checks that registering the standard models makes their names resolvable in a manager, and that
 * an unregistered or null name yields null instead of an error.
 */
#include "model_standard.h"

#include <gtest/gtest.h>

namespace {

TEST(StandardRegister, RegistersTheModelLibrary)
{
    model_mgr_t mgr = model_mgr_init();
    model_mgr_standard_register(mgr);
    for (const char *name : {"anchor", "force", "displace", "beam2d", "beam3d", "rigid",
                             "constraint", "constraint2d", "gap2d"})
        EXPECT_NE(model_mgr_element(mgr, name), nullptr) << name;
    EXPECT_EQ(model_mgr_element(mgr, "test"), nullptr);  /* registered by the entry point */
    EXPECT_EQ(model_mgr_element(mgr, nullptr), nullptr);
    model_mgr_destroy(mgr);
}

} // namespace
