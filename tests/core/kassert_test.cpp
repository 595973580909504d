/*
 * Checks that a failed assertion dies with its text, source and line, and that a passing one
 * continues.
 */
#include "kassert.h"

#include <gtest/gtest.h>

TEST(KassertDeathTest, ReportsExpressionSourceAndLine)
{
    int n = 0;
    EXPECT_DEATH(KASSERT(n > 0), "kassert_test.cpp:[0-9]+: Assertion `n > 0' failed");
    EXPECT_DEATH(KASSERT_TEXT(n > 0, "self != NULL"), "Assertion `self != NULL' failed");
}

TEST(KassertTest, PassingAssertionDoesNothing)
{
    KASSERT(1 + 1 == 2);
}
