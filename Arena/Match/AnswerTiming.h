#pragma once

#include <deque>
#include <optional>

#include "Server/Server.h"

namespace Arena {

/// What a bot sends in this time before a round's first message is taken as
/// sent between rounds: long enough for an answer to ENDOFROUND, or to
/// joining, to arrive; short against a round's ticks.
inline constexpr std::chrono::milliseconds kRoundSettle{20};

/// Which message a bot's answer belongs to, for its response time. A tick
/// that ended without an answer leaves its message owed one: the next answer
/// is taken as that late answer, timed from it. A tick that ended with an
/// answer leaves nothing owed: the bot is taken to have caught up, so that a
/// bot that lets a tick pass in silence is not taken as late ever after. An
/// answer that comes as soon after the newest message as the bot's answers
/// in time usually do is taken as the answer to it: a bot that keeps silent
/// when it has nothing to do answers the newest message, not the one it let pass.
class AnswerTiming {
public:
    struct Answer {
        double milliseconds = 0.0;  ///< from its message to its arrival
        bool late = false;          ///< its tick had ended before it came
    };

    /// A message went out at `sent`.
    void MessageSent(Clock::time_point sent);

    /// The newest message, too large to be handed to the network at once,
    /// was handed over whole at `flushed`: its answer is timed from then.
    void NewestFlushed(Clock::time_point flushed);

    /// The tick of the newest message ended, answered or not.
    void TickEnded(bool answered);

    /// An answer arrived at `time`; std::nullopt when no message is owed one
    /// (a second answer to one message, or one before any message).
    std::optional<Answer> Answered(Clock::time_point time);

    /// Nothing is owed any more: the round is over or the player is out of it.
    void Clear() { m_unanswered.clear(); }

private:
    std::deque<Clock::time_point> m_unanswered;
    std::optional<double> m_usualMs;  ///< a running mean of its answers in time
};

}  // namespace Arena
