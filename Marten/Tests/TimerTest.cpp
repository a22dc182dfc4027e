/*
 * Tests the conversion of time differences to whole milliseconds on fixed instants, and the
 * running clocks by moving their stored start back instead of sleeping. The global clock is static
 * state shared between tests, so its tests call Init first and reset it at the end. On Windows it
 * is checked as counter ticks with a frequency, elsewhere as a chrono time point.
 */
#include "Marten/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "Marten/MathUtil.h"

namespace {

using Marten::Timer;
using namespace std::chrono_literals;

TEST(MathUtilTest, PiIsTheTenDecimalValueNotFullPrecision) {
    EXPECT_NE(Marten::kPI, 3.141592653589793);
    // The rounded 3.1415926536 lies about 1.0207e-11 above pi, within the 1e-13 tolerance; a
    // full-precision constant would give 0 and fail.
    EXPECT_NEAR(Marten::kPI - 3.141592653589793, 1.02e-11, 0.01e-11);
    EXPECT_EQ(Marten::kMaxInt, 2147483647);
}

TEST(TimerTest, MillisecondsAreTruncatedTowardZero) {
    const Timer::TimePoint start{};
    // This is 999.9 ms, which rounding to nearest would turn into 1000.
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, start + 999'900us), 999u);
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, start + 1999'999ns), 1u);
}

TEST(TimerTest, UnsignedReadingWrapsAfterTwoToTheThirtySecondMilliseconds) {
    const Timer::TimePoint start{};
    // The shift needs a 64-bit operand. Modulo 2^32 the count leaves 5.
    const auto later = start + std::chrono::milliseconds((1ULL << 32) + 5);
    EXPECT_EQ(Timer::MillisecondsBetween<unsigned int>(start, later), 5u);
}

#ifdef _WIN32

struct CounterReading {
    std::int64_t ticks;
    std::int64_t frequency;
    unsigned int expected;
};

TEST(TimerTest, CounterMillisecondsAreTruncatedTowardZeroAndKeepTheLowThirtyTwoBits) {
    // In the last row the integer division drops a fraction of a tick, so one tick is added to
    // reach the full 2^32 + 5 ms; without it the reading would truncate to 4.
    const CounterReading readings[] = {
        {9'999'000, 10'000'000, 999},                 // 999.9 ms
        {19'999, 10'000'000, 1},                      // 1.9999 ms
        {2, 3, 666},                                  // 666.67 ms at an odd frequency
        {0, 3'579'545, 0},                            // the same instant
        {((1LL << 32) + 5) * 10'000, 10'000'000, 5},  // wrapped after 2^32 ms
        {((1LL << 32) + 5) * 3'579'545 / 1000 + 1, 3'579'545, 5},
    };
    for (const CounterReading& reading : readings) {
        const std::int64_t start = 123'456'789;
        EXPECT_EQ(Timer::CounterMillisecondsBetween<unsigned int>(start, start + reading.ticks, reading.frequency),
                  reading.expected)
            << reading.ticks << " ticks at " << reading.frequency << " per second";
    }
}

TEST(TimerTest, GlobalClockReadsThePerformanceCounterFromTheLastReset) {
    ASSERT_TRUE(Timer::Init());
    EXPECT_GT(Timer::m_gFrequency, 0);
    EXPECT_EQ(Timer::m_gElapsedTime, Timer::m_gStartTime);
    // The frequency is in ticks per second, so this makes the clock look five seconds old.
    Timer::m_gStartTime -= 5 * Timer::m_gFrequency;
    const unsigned int reading = Timer::GetGlobalMillisec<unsigned int>();
    EXPECT_GE(reading, 5000u);
    EXPECT_LT(reading, 60'000u);
    Timer::GlobalReset();
    EXPECT_LT(Timer::GetGlobalMillisec<unsigned int>(), 5000u);
}

#else

TEST(TimerTest, GlobalClockCountsFromTheLastReset) {
    ASSERT_TRUE(Timer::Init());
    EXPECT_EQ(Timer::m_gElapsedTime, Timer::m_gStartTime);
    Timer::m_gStartTime -= 5s;
    const unsigned int reading = Timer::GetGlobalMillisec<unsigned int>();
    EXPECT_GE(reading, 5000u);
    Timer::GlobalReset();
    // A reading still based on the moved start would be at least 5000.
    EXPECT_LT(Timer::GetGlobalMillisec<unsigned int>(), 5000u);
}

#endif

TEST(TimerTest, InstanceClockCountsFromItsOwnReset) {
    Timer timer;
    timer.Reset();
    timer.m_startTime -= 3s;
    EXPECT_GE(timer.GetMillisec<unsigned int>(), 3000u);
}

}  // namespace
