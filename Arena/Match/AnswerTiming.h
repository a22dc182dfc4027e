#pragma once

#include <deque>
#include <optional>

#include "Server/Server.h"

namespace Arena {

/// Which message a bot's answer belongs to, for its response time. A bot
/// answers its messages in order, so an answer belongs to the oldest message
/// still unanswered; one that arrives after a newer message went out is late.
/// A bot that falls further behind is taken to skip to the newest message, as
/// the protocol asks: only the message before the newest stays owed.
class AnswerTiming {
public:
    struct Answer {
        double milliseconds = 0.0;  ///< from its message to its arrival
        bool late = false;          ///< a newer message had gone out before it came
    };

    /// A message went out at `sent`. Returns whether an older message was
    /// given up unanswered to keep only two owed.
    bool MessageSent(Clock::time_point sent);

    /// An answer arrived at `time`; std::nullopt when no message is owed one
    /// (a second answer to one message, or one before any message).
    std::optional<Answer> Answered(Clock::time_point time);

    /// Nothing is owed any more: the round is over or the player is out of it.
    void Clear() { m_unanswered.clear(); }

private:
    std::deque<Clock::time_point> m_unanswered;
};

}  // namespace Arena
