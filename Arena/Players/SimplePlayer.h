#pragma once

#include "Players/BlastForecast.h"
#include "Players/BuiltinPlayer.h"

#include <vector>

namespace Arena {

/// A careful baseline: leaves threatened tiles by the shortest safe route,
/// walks to the nearest block and bombs it when it has a way out, and bombs
/// an opponent in blast reach when it has a way out.
class SimplePlayer : public BuiltinPlayer {
public:
    explicit SimplePlayer(const Rules& rules) : m_rules(rules) {}

    Action Decide(const PlayerView& view) override;
    void OnRoundEnd() override { m_own.Clear(); }

    /// What it does on this view while `liveBombs` of its own bombs are live:
    /// the same choice as Decide, without remembering the bomb it lays. Other
    /// players use it to foresee a careful opponent.
    Action Choose(const PlayerView& view, int liveBombs) const;

private:
    // Targets whose way out is checked per decision; bounds the work on large maps.
    static constexpr int kMaxTargetChecks = 16;

    static std::vector<BlastForecast::PlannedBomb> KnownBombs(const PlayerView& view);
    bool WorthBombing(const PlayerView& view, const BlastForecast& forecast, Position from) const;
    bool CanFleeAfterBombing(const PlayerView& view, Position at) const;
    Action WalkToTarget(const PlayerView& view, const BlastForecast& forecast) const;
    static int DistanceToOpponent(const PlayerView& view, Position from);

    Rules m_rules;
    OwnBombs m_own;
};

}  // namespace Arena
