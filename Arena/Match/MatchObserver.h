#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/GameEngine.h"
#include "Engine/GameState.h"
#include "Record/ReplayFormat.h"

namespace Arena {

/// Follows a match as it is played, to show it to a person.
class MatchObserver {
public:
    virtual ~MatchObserver() = default;
    /// Players are known (after the join phase); names[i] belongs to id i + 1.
    virtual void OnMatchStart(const std::vector<std::string>& names, int rounds) = 0;
    virtual void OnRoundStart(const GameState& state) = 0;
    virtual void OnTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) = 0;
    virtual void OnRoundEnd(const GameState& state, std::optional<int> winner) = 0;
    /// Something a person should know, e.g. that a bot was disconnected.
    virtual void OnNotice(const std::string& text) = 0;
    /// The match is over or interrupted: the terminal is left as it was found.
    virtual void OnMatchEnd() = 0;
};

}  // namespace Arena
