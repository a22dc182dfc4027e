#include "Match/AnswerTiming.h"

#include <algorithm>

namespace Arena {

namespace {

constexpr std::size_t kMostOwed = 2;

}  // namespace

bool AnswerTiming::MessageSent(Clock::time_point sent) {
    m_unanswered.push_back(sent);
    if (m_unanswered.size() <= kMostOwed) {
        return false;
    }
    m_unanswered.pop_front();
    return true;
}

std::optional<AnswerTiming::Answer> AnswerTiming::Answered(Clock::time_point time) {
    if (m_unanswered.empty()) {
        return std::nullopt;
    }
    Answer answer;
    answer.milliseconds = std::max(0.0, std::chrono::duration<double, std::milli>(time - m_unanswered.front()).count());
    answer.late = m_unanswered.size() > 1;
    m_unanswered.pop_front();
    return answer;
}

}  // namespace Arena
