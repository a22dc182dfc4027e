// The credit that holds a bot's processes to their share of the CPU.

#include "Sandbox/CpuThrottle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Arena {
namespace {

constexpr std::int64_t kMillisecond = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMillisecond;
constexpr std::int64_t kStart = 5 * kSecond;

/// Processes that would use `cores` cores whenever they may run, measured
/// at every NextSampleTime() for `duration`: the CPU they got and how often
/// they were stopped.
struct Spin {
    std::uint64_t used = 0;
    int stops = 0;
};

Spin RunSpinner(int millicores, double cores, std::int64_t duration) {
    Spin spin;
    CpuThrottle throttle(millicores, kStart, 0);
    std::int64_t now = kStart;
    while (now < kStart + duration) {
        const std::int64_t next = throttle.NextSampleTime();
        EXPECT_GT(next, now);
        spin.used += static_cast<std::uint64_t>(static_cast<double>(next - now) * cores);
        now = next;
        if (throttle.Update(now, spin.used)) {
            ++spin.stops;
            now = throttle.ResumeTime();
        }
    }
    return spin;
}

TEST(CpuThrottle, HoldsASpinnerToItsShareOnAverage) {
    struct Case {
        int millicores;
        double cores;  ///< what the spinner would use unchecked
    };
    const std::vector<Case> cases = {{250, 1.0}, {500, 1.0}, {1000, 4.0}, {1500, 2.0}, {3, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.millicores) + " millicores, spinning on " + std::to_string(c.cores));
        const std::int64_t duration = 10 * kSecond;
        const Spin spin = RunSpinner(c.millicores, c.cores, duration);
        const double share = static_cast<double>(spin.used) / static_cast<double>(duration) * 1000.0;
        EXPECT_NEAR(share, c.millicores, c.millicores * 0.05 + 1.0);
        EXPECT_GT(spin.stops, 0);
    }
}

TEST(CpuThrottle, NeverStopsAUserWithinItsShare) {
    struct Case {
        const char* what;
        int millicores;
        std::int64_t period;     ///< how often it is measured
        std::int64_t usePerPeriod;
    };
    const std::vector<Case> cases = {
        {"half a core, all of it", 500, 5 * kMillisecond, 2'500'000},
        {"a whole core spinning", 1000, 5 * kMillisecond, 5 * kMillisecond},
        {"a window's burst after idling", 500, 40 * kMillisecond, 10 * kMillisecond},
        {"a little of a big share", 4000, 20 * kMillisecond, 1 * kMillisecond},
        {"a whole core, measured after long stalls", 1000, 3 * kSecond, 3 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpuThrottle throttle(c.millicores, kStart, 0);
        std::uint64_t used = 0;
        for (std::int64_t now = kStart + c.period; now < kStart + 10 * kSecond; now += c.period) {
            used += static_cast<std::uint64_t>(c.usePerPeriod);
            ASSERT_FALSE(throttle.Update(now, used)) << "at " << (now - kStart) / kMillisecond << " ms";
        }
    }
}

TEST(CpuThrottle, ATotalThatDropsCountsAsNoUse) {
    CpuThrottle throttle(500, kStart, 100 * kMillisecond);
    // One pass missed a process: the total drops, and comes back. Were the
    // lower total taken as the base, the 60 ms back would stop them.
    EXPECT_FALSE(throttle.Update(kStart + 5 * kMillisecond, 40 * kMillisecond));
    EXPECT_FALSE(throttle.Update(kStart + 10 * kMillisecond, 100 * kMillisecond));
    // What lies beyond the highest total is charged: 13 ms against a full
    // credit of 10 ms and 2.5 ms earned.
    EXPECT_TRUE(throttle.Update(kStart + 15 * kMillisecond, 113 * kMillisecond));
}

TEST(CpuThrottle, ALongGapFillsTheCreditNoFurther) {
    struct Case {
        const char* what;
        std::int64_t gap;
    };
    const std::vector<Case> cases = {
        {"a minute", 60 * kSecond},
        {"a year", 365 * 24 * 3600 * kSecond},
        {"a clock that went back", -kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpuThrottle throttle(1000, kStart, 0);
        const std::int64_t after = kStart + c.gap;
        ASSERT_FALSE(throttle.Update(after, 0));
        // The window's worth and two nanoseconds, one of them earned meanwhile.
        EXPECT_TRUE(throttle.Update(after + 1, CpuThrottle::kWindowNanoseconds + 2));
        EXPECT_EQ(throttle.ResumeTime(), after + 2);
    }
}

TEST(CpuThrottle, ResumesOnceTheCreditIsBackToZero) {
    struct Case {
        int millicores;
        std::uint64_t overspent;  ///< nanoseconds beyond the credit
    };
    const std::vector<Case> cases = {{3, 1}, {3, 1000}, {7, 12345}, {1000, 1}, {1500, 999}, {4096000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.millicores) + " millicores, " + std::to_string(c.overspent) + " ns over");
        CpuThrottle throttle(c.millicores, kStart, 0);
        const std::uint64_t credit =
            static_cast<std::uint64_t>(CpuThrottle::kWindowNanoseconds * c.millicores / 1000);
        const std::uint64_t used = credit + c.overspent;
        ASSERT_TRUE(throttle.Update(kStart, used));
        const std::int64_t resume = throttle.ResumeTime();
        EXPECT_EQ(throttle.NextSampleTime(), resume + CpuThrottle::kBusySampleNanoseconds);
        CpuThrottle early = throttle;
        EXPECT_TRUE(early.Update(resume - 1, used)) << "still in debt a nanosecond before";
        EXPECT_FALSE(throttle.Update(resume, used)) << "out of debt when let run";
    }
}

TEST(CpuThrottle, SamplesOftenerWhileUsingMoreThanItsShare) {
    CpuThrottle throttle(500, kStart, 0);
    EXPECT_EQ(throttle.NextSampleTime(), kStart + CpuThrottle::kIdleSampleNanoseconds);
    EXPECT_FALSE(throttle.Update(kStart + 10 * kMillisecond, 1 * kMillisecond));
    EXPECT_EQ(throttle.NextSampleTime(), kStart + 10 * kMillisecond + CpuThrottle::kIdleSampleNanoseconds);
    EXPECT_FALSE(throttle.Update(kStart + 20 * kMillisecond, 9 * kMillisecond));
    EXPECT_EQ(throttle.NextSampleTime(), kStart + 20 * kMillisecond + CpuThrottle::kBusySampleNanoseconds);
}

}  // namespace
}  // namespace Arena
