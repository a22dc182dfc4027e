#include "Marten/Timer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Marten/MathUtil.h"

namespace {

using Marten::Timer;
using namespace std::chrono_literals;

TEST(MathUtilTest, PiIsTheTenDecimalValueNotFullPrecision) {
    EXPECT_NE(Marten::kPI, 3.141592653589793);
    EXPECT_NEAR(Marten::kPI - 3.141592653589793, 1.02e-11, 0.01e-11);
    EXPECT_EQ(Marten::kMaxInt, 2147483647);
}

TEST(TimerTest, MillisecondsAreTruncatedTowardZero) {
    const Timer::TimePoint start{};
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, start + 999'900us), 999u);
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, start + 1999'999ns), 1u);
}

TEST(TimerTest, UnsignedReadingWrapsAfterTwoToTheThirtySecondMilliseconds) {
    const Timer::TimePoint start{};
    const auto later = start + std::chrono::milliseconds((1ULL << 32) + 5);
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, later), 5u);
}

TEST(TimerTest, GlobalClockCountsFromTheLastReset) {
    ASSERT_TRUE(Timer::Init());
    EXPECT_EQ(Timer::m_gElapsedTime, Timer::m_gStartTime);
    Timer::m_gStartTime -= 5s;
    const unsigned int reading = Timer::GetGlobalMillisec<unsigned int>();
    EXPECT_GE(reading, 5000u);
    Timer::GlobalReset();
    EXPECT_LT(Timer::GetGlobalMillisec<unsigned int>(), 5000u);
}

TEST(TimerTest, InstanceClockCountsFromItsOwnReset) {
    Timer timer;
    timer.Reset();
    timer.m_startTime -= 3s;
    EXPECT_GE(timer.GetMillisec<unsigned int>(), 3000u);
}

}  // namespace
