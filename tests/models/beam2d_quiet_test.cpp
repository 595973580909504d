/* In the full configuration beam2d's residual prints nothing, whatever
 * it is given: transient analyses pass accelerations at every step and
 * write their results to standard output. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

TEST(Beam2dQuiet, ResidualWithAccelerationsPrintsNothing)
{
    test_mesh m;
    m.node(0, 0);
    m.node(1, 1);
    m.nodes({1, 2}).num("density", 3).num("Youngsmodulus", 100).num("w", 0.5).num("h", 2)
        .element("beam2d");
    m.finish();
    std::vector<double> v(m.active(), 0.5), a(m.active(), 1.0);

    testing::internal::CaptureStdout();
    std::vector<double> r = m.R(m.zero(), &v, &a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    double sum = 0;
    for (double ri : r)
        sum += ri * ri;
    EXPECT_GT(sum, 0);   /* the mass term was evaluated */
}
