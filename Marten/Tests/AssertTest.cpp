#include "Marten/Assert.h"

#include <gtest/gtest.h>

#if defined(MARTEN_ENABLE_ASSERTS)

TEST(AssertDeathTest, AFalseConditionAbortsNamingItsTextAndPlace) {
    const int queued = 3;
    EXPECT_DEATH(MARTEN_ASSERT(queued == 4), "Assertion failed: queued == 4 at .*AssertTest.cpp:[0-9]+");
}

TEST(AssertTest, ATrueConditionDoesNothing) {
    int evaluations = 0;
    MARTEN_ASSERT(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
}

#else

// Compiled out, the condition is never evaluated, so a check may cost what it
// likes in a debug build.
TEST(AssertTest, ACompiledOutConditionIsNeverEvaluated) {
    int evaluations = 0;
    MARTEN_ASSERT(++evaluations == 100);
    EXPECT_EQ(evaluations, 0);
}

#endif
