#include "Match/AnswerTiming.h"

#include <algorithm>

namespace Arena {

namespace {

/// The message of a silent tick and the current one; a bot further behind
/// is taken to skip to the newest message, as the protocol asks.
constexpr std::size_t kMostOwed = 2;
/// The weight of the newest answer in the running mean of answers in time.
constexpr double kUsualWeight = 0.25;
/// An answer this many times the usual time after the newest message, and a
/// millisecond more for the clock's grain, can still be the answer to it.
constexpr double kUsualSlack = 2.0;
constexpr double kGrainMs = 1.0;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::max(0.0, std::chrono::duration<double, std::milli>(to - from).count());
}

}  // namespace

void AnswerTiming::MessageSent(Clock::time_point sent) {
    m_unanswered.push_back(sent);
    while (m_unanswered.size() > kMostOwed) {
        m_unanswered.pop_front();
    }
}

void AnswerTiming::NewestFlushed(Clock::time_point flushed) {
    if (!m_unanswered.empty()) {
        m_unanswered.back() = std::max(m_unanswered.back(), flushed);
    }
}

void AnswerTiming::TickEnded(bool answered) {
    if (answered) {
        m_unanswered.clear();
    }
}

std::optional<AnswerTiming::Answer> AnswerTiming::Answered(Clock::time_point time) {
    if (m_unanswered.empty()) {
        return std::nullopt;
    }
    Answer answer;
    const double sinceNewest = MillisecondsBetween(m_unanswered.back(), time);
    if (m_unanswered.size() > 1 && m_usualMs && sinceNewest <= kUsualSlack * *m_usualMs + kGrainMs) {
        m_unanswered.clear();
        answer.milliseconds = sinceNewest;
    } else {
        answer.milliseconds = MillisecondsBetween(m_unanswered.front(), time);
        answer.late = m_unanswered.size() > 1;
        m_unanswered.pop_front();
    }
    if (!answer.late) {
        m_usualMs = m_usualMs ? (1.0 - kUsualWeight) * *m_usualMs + kUsualWeight * answer.milliseconds
                              : answer.milliseconds;
    }
    return answer;
}

}  // namespace Arena
