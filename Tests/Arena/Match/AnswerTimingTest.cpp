// Which message an answer belongs to: a slow bot's answers must be timed from
// their own messages, not from the newer ones sent while it was thinking.

#include "Match/AnswerTiming.h"

#include <gtest/gtest.h>

namespace {

using Arena::AnswerTiming;
using Arena::Clock;

Clock::time_point At(int milliseconds) {
    return Clock::time_point{} + std::chrono::milliseconds(milliseconds);
}

struct Event {
    bool message;     ///< a message went out (else an answer arrived)
    int milliseconds;
    double expectedMs = 0.0;   ///< an answer's time, -1 when it has no message
    bool expectedLate = false;
};

struct TimingCase {
    const char* name;
    std::vector<Event> events;
};

class AnswerTimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(AnswerTimingTest, TimesEachAnswerFromItsMessage) {
    AnswerTiming timing;
    for (std::size_t index = 0; index < GetParam().events.size(); ++index) {
        const Event& event = GetParam().events[index];
        SCOPED_TRACE(index);
        if (event.message) {
            timing.MessageSent(At(event.milliseconds));
            continue;
        }
        const std::optional<AnswerTiming::Answer> answer = timing.Answered(At(event.milliseconds));
        if (event.expectedMs < 0) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_DOUBLE_EQ(answer->milliseconds, event.expectedMs);
        EXPECT_EQ(answer->late, event.expectedLate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTimingTest,
    testing::Values(
        TimingCase{"OnTime", {{true, 0}, {false, 12, 12.0}, {true, 20}, {false, 25, 5.0}}},
        TimingCase{"SecondAnswerToOneMessage", {{true, 0}, {false, 3, 3.0}, {false, 4, -1}}},
        TimingCase{"AnswerBeforeAnyMessage", {{false, 4, -1}}},
        // Ticks of 100 ms, answers 150 ms after each message, in order: each
        // arrives after the next message went out and is timed from its own.
        TimingCase{"SlowInOrder",
                   {{true, 0}, {true, 100}, {false, 150, 150.0, true}, {true, 150}, {false, 250, 150.0, true}}},
        // Two behind: the oldest is given up as skipped, the protocol's advice.
        TimingCase{"FallingBehindSkipsTheOldest",
                   {{true, 0}, {true, 100}, {true, 200}, {false, 230, 130.0, true}, {false, 240, 40.0}}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(AnswerTiming, SaysWhenAMessageIsGivenUpAndForgetsAllOnClear) {
    AnswerTiming timing;
    EXPECT_FALSE(timing.MessageSent(At(0)));
    EXPECT_FALSE(timing.MessageSent(At(100)));
    EXPECT_TRUE(timing.MessageSent(At(200)));
    timing.Clear();
    EXPECT_FALSE(timing.Answered(At(300)).has_value());
}

}  // namespace
