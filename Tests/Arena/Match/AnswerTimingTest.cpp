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
    char kind;  ///< 'm' a message went out, 'a' an answer came, 'e' the tick ended (answered or not)
    int milliseconds = 0;
    double expectedMs = 0.0;  ///< an answer's time, -1 when it has no message
    bool expectedLate = false;
};

struct TimingCase {
    const char* name;
    std::vector<Event> events;
};

class AnswerTimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(AnswerTimingTest, TimesEachAnswerFromItsMessage) {
    AnswerTiming timing;
    bool answeredThisTick = false;
    for (std::size_t index = 0; index < GetParam().events.size(); ++index) {
        const Event& event = GetParam().events[index];
        SCOPED_TRACE(index);
        if (event.kind == 'm') {
            timing.MessageSent(At(event.milliseconds));
            continue;
        }
        if (event.kind == 'e') {
            timing.TickEnded(answeredThisTick);
            answeredThisTick = false;
            continue;
        }
        const std::optional<AnswerTiming::Answer> answer = timing.Answered(At(event.milliseconds));
        answeredThisTick = true;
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
        TimingCase{"OnTime", {{'m', 0}, {'a', 12, 12.0}, {'e'}, {'m', 20}, {'a', 25, 5.0}}},
        TimingCase{"SecondAnswerToOneMessage", {{'m', 0}, {'a', 3, 3.0}, {'a', 4, -1}}},
        TimingCase{"AnswerBeforeAnyMessage", {{'a', 4, -1}}},
        // Ticks of 100 ms, an answer 150 ms after each message: each comes
        // in the next tick, ends it, and is timed from its own message.
        TimingCase{"SlowAnswers",
                   {{'m', 0}, {'e'}, {'m', 100}, {'a', 150, 150.0, true}, {'e'}, {'m', 150}, {'e'}, {'m', 250},
                    {'a', 300, 150.0, true}}},
        // One silent tick costs one answer taken as late, not every one after it.
        TimingCase{"ASilentTickThenPromptAnswers",
                   {{'m', 0}, {'e'}, {'m', 100}, {'a', 101, 101.0, true}, {'e'}, {'m', 101}, {'a', 102, 1.0}, {'e'},
                    {'m', 102}, {'a', 104, 2.0}}},
        // A bot that answers in 2 ms and keeps silent in one tick: its next
        // answer, 1 ms after the newest message, is the answer to that one.
        TimingCase{"APromptBotsAnswerAfterASilentTickIsToTheNewest",
                   {{'m', 0}, {'a', 2, 2.0}, {'e'}, {'m', 10}, {'e'}, {'m', 310}, {'a', 311, 1.0}, {'e'}, {'m', 311},
                    {'a', 313, 2.0}}},
        // Silent for two ticks: the oldest is given up as skipped.
        TimingCase{"TwoSilentTicksSkipTheOldest",
                   {{'m', 0}, {'e'}, {'m', 100}, {'e'}, {'m', 200}, {'a', 230, 130.0, true}, {'a', 240, 40.0}}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(AnswerTiming, ALargeMessageIsTimedFromItsLastPieceHandedOver) {
    AnswerTiming timing;
    timing.MessageSent(At(0));
    timing.NewestFlushed(At(40));
    const std::optional<AnswerTiming::Answer> answer = timing.Answered(At(45));
    ASSERT_TRUE(answer.has_value());
    EXPECT_DOUBLE_EQ(answer->milliseconds, 5.0);
}

}  // namespace
