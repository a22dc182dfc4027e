#pragma once

#include "Players/BuiltinPlayer.h"

namespace Arena {

/// Never acts: a target that stands still, and a seat filler.
class IdlePlayer : public BuiltinPlayer {
public:
    Action Decide(const PlayerView& view) override;
};

}  // namespace Arena
