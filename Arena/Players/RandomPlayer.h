#pragma once

#include "Players/BuiltinPlayer.h"

#include <cstdint>
#include <random>

namespace Arena {

/// Makes random legal moves and now and then lays a bomb, from its own seed.
class RandomPlayer : public BuiltinPlayer {
public:
    RandomPlayer(const Rules& rules, std::uint64_t seed) : m_rules(rules), m_random(seed) {}

    Action Decide(const PlayerView& view) override;
    void OnRoundEnd() override { m_own.Clear(); }

private:
    static constexpr std::uint64_t kOneBombIn = 10;

    Rules m_rules;
    std::mt19937_64 m_random;
    OwnBombs m_own;
};

}  // namespace Arena
