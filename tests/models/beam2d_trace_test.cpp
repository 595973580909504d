/* The minimal configuration's beam2d traces every residual that is given
 * accelerations, one line per element, and nothing without them. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

TEST(Beam2dTrace, OneLinePerElementWhenAccelerationsAreGiven)
{
    test_mesh m;
    for (int i = 0; i < 3; ++i)
        m.node(i, 0);
    for (int e = 1; e <= 2; ++e)
        m.nodes({e, e + 1}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5)
            .num("h", 2).element("beam2d");
    m.finish();
    std::vector<double> a(m.active(), 1.0);

    testing::internal::CaptureStdout();
    m.R(m.zero());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    m.R(m.zero(), nullptr, &a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "In mass contribution to R\nIn mass contribution to R\n");
}
