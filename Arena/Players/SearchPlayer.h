#pragma once

#include "Engine/GameEngine.h"
#include "Players/BuiltinPlayer.h"
#include "Players/SimplePlayer.h"

#include <array>
#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Arena {

/// Tiles already met in one pass over a region. Each pass starts a new mark,
/// so a map-sized array is cleared only when the map changes size.
class TileMarks {
public:
    void Begin(std::size_t tiles) {
        if (m_marks.size() != tiles || ++m_pass == 0) {
            m_marks.assign(tiles, 0);
            m_pass = 1;
        }
    }
    /// False when the tile was already met in this pass.
    bool Mark(int index) {
        unsigned& mark = m_marks[static_cast<std::size_t>(index)];
        const bool fresh = mark != m_pass;
        mark = m_pass;
        return fresh;
    }

private:
    std::vector<unsigned> m_marks;
    unsigned m_pass = 0;
};

/// Steps over floor without bombs from a target to the tiles within a radius:
/// the way a chaser comes round walls and blocks. Only the tiles met are
/// cleared for the next target, so the cost follows the radius, not the map.
class ChaseSteps {
public:
    void From(const GameState& state, Position target, int radius);
    /// Steps from the target; more than any radius when beyond it.
    int To(int index) const { return m_steps[static_cast<std::size_t>(index)]; }

private:
    static constexpr int kFar = std::numeric_limits<int>::max();
    std::vector<int> m_steps;
    std::vector<int> m_met;
};

/// A reference player that looks ahead. Each tick it builds a game state from its
/// views alone: a bomb's layer is the player it first appeared under, or no one
/// when it was there before this player looked. It expects every opponent
/// within reach to play as the careful built-in would on that state, tries its
/// own action sequences a few ticks deep on the engine, and judges each leaf by
/// playing on: it holds its tile while the opponents play on as expected, and
/// steps where an opponent steps beside it, which keeps both out. First comes
/// whether it can still get clear (then whether it could if every opponent laid
/// a bomb at once), then opponents caught (dead while it holds) or left no way
/// out whatever they do, blocks destroyed, the room opponents keep and the walk
/// to the next place worth a bomb. The expected plans are one guess among the
/// opponents' plausible ones: an opponent whose steps and bombs that plan has
/// seldom foretold is expected to stand still instead, a catch or trap that
/// needs an opponent to lay a bomb it has not laid counts for as much as that
/// plan has foretold that opponent's actions so far, and a bomb that kills an opponent that stands
/// still counts for something, as it drives off one that does not. Its way out
/// is judged once more with the opponents near it coming at it, every tile
/// beside one taken, and a step beside an opponent while a bomb ticks is worth
/// the worse of the step and the opponent stepping there too. The walk leads
/// to the blocks nearer the opponents first. It deepens while what the last
/// depth cost, times the growth of its leaves, fits in what is left. When a
/// state comes round again and it would leave it as it did before, it takes
/// another action that looks nearly as good, out of danger: two deterministic
/// players can otherwise repeat a dance to the end of the round. An opponent
/// that comes at it, in that second look at its way out, walks round walls
/// and blocks.
/// The work per decision is bounded by `budget`
/// simulated engine ticks, so the same views always give the same actions on any
/// machine.
class SearchPlayer : public BuiltinPlayer {
public:
    SearchPlayer(const Rules& rules, int budget);

    Action Decide(const PlayerView& view) override;
    void OnRoundEnd() override;

    /// Engine ticks simulated by the last decision; never above the budget.
    long long LastTicks() const { return m_ticks; }
    /// How many of its own actions the last decision looked ahead.
    int LastDepth() const { return m_depth; }

    /// The first actions it weighs: waiting, the four moves and a bomb.
    static constexpr std::size_t kCandidateCount = 6;

private:
    struct Frontiers;

    /// What an opponent was expected to do in the last decision, from where.
    struct Expected {
        int id = 0;
        Position from;
        Action action = Action::NONE;
    };
    /// How often an opponent's actions agreed with what was expected.
    struct Record {
        int agreed = 0;
        int seen = 0;
    };

    /// What a decision saw (every player's tile and every bomb) and chose.
    struct Decided {
        std::vector<int> seen;
        std::size_t chosen = 0;
    };

    /// Who laid a bomb, as far as the views told: the opponent that stood on it.
    struct LaidBy {
        Position position;
        int id = 0;
    };

    void RememberLayers(const PlayerView& view);
    GameState ModelOf(const PlayerView& view);
    TickInput ForeseeOpponents(const GameState& state, unsigned dead) const;
    TickInput CarefulPlans(const GameState& state, unsigned skip) const;
    std::vector<int> TargetDistances(const GameState& model);
    static std::size_t Best(const std::vector<std::array<double, kCandidateCount>>& looks);
    std::size_t BreakCycle(const std::vector<int>& seen, const std::vector<std::array<double, kCandidateCount>>& looks,
                           std::size_t chosen) const;
    double Explore(const GameState& state, int depth, int maxDepth, const Frontiers& frontiers, double gained,
                   unsigned dead, std::array<double, kCandidateCount>* rootValues);
    void Observe(const PlayerView& view);
    double Trust(int modelId) const;
    double ForeseenWorth(double sure, int modelId) const;
    double CatchWorth(const Death& death) const;
    /// Opponents with a bomb in `state` that was not on the board as the decision started, a bit each.
    unsigned GuessedBombers(const GameState& state) const;
    double Outcome(const GameState& state, GameState next, const TickEvents& events, int depth, int maxDepth,
                   const Frontiers& frontiers, double gained, unsigned dead);
    std::size_t Contender(const GameState& state, Position target, const TickInput& expected, unsigned dead) const;
    int WalkLeft(const GameState& leaf) const;
    double Judge(const GameState& leaf, const Frontiers& frontiers, double gained, int elapsed, unsigned dead);
    TickEvents Simulate(GameState& state, const TickInput& input);

    Rules m_rules;
    GameEngine m_engine;  ///< plays the model: same rules, but no tick limit
    int m_budget;
    int m_horizon;
    int m_window;  ///< tiles the model reaches from this player each way
    std::array<bool, 4> m_cropped{};  ///< whether the window cut the map off on the left, right, top, bottom
    bool m_standIn = false;           ///< the model's last player stands in for opponents outside the window
    OwnBombs m_own;
    std::vector<LaidBy> m_theirs;
    TileMarks m_marks;
    ChaseSteps m_chaseSteps;  ///< toward the leaf being judged
    unsigned m_far = 0;      ///< opponents out of reach in this decision, a bit per model player
    bool m_foresee = true;   ///< false while a look is played with the opponents standing still
    SimplePlayer m_careful;  ///< what it expects an opponent to do
    std::vector<int> m_distances;
    /// Opponents expected to stand still, their plans seldom foretold, a bit per model player.
    unsigned m_unforeseen = 0;
    unsigned m_armed = 0;  ///< model players with a bomb on the board as the decision starts, a bit each
    std::vector<int> m_standing;     ///< the tile each model player stands on as the decision starts
    std::vector<Position> m_rivals;  ///< every opponent in the view, in the model's coordinates, inside it or not
    std::vector<int> m_ids;  ///< the view id of each model player (0 for this one)
    std::vector<Expected> m_expected;
    std::deque<Decided> m_decided;  ///< the last decisions of the round, oldest first
    std::array<Record, kMaxPlayers + 1> m_records{};  ///< by view id
    std::string m_lastTiles;  ///< the tiles of the last view
    std::map<std::vector<int>, double> m_seen;  ///< lines already judged in this depth, by LineKey
    long long m_ticks = 0;
    long long m_leaves = 0;
    bool m_exhausted = false;
    int m_depth = 0;
};

}  // namespace Arena
