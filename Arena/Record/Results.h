#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/GameEngine.h"

namespace Arena {

/// What a player did that a match, a round of a tournament and a whole
/// tournament all count: one type adds them up and takes them apart.
struct PlayCounts {
    int deaths = 0;
    int deathsByOwnBomb = 0;
    int kills = 0;
    int blocksDestroyed = 0;
    int bombsLaid = 0;
    int invalidActions = 0;      ///< moves into walls, blocks and bombs, and bombs the rules refused
    int blockedMoves = 0;        ///< moves refused only because another player held or took the tile
    int ticksWithoutAction = 0;  ///< ticks the player was alive and sent no action

    PlayCounts& operator+=(const PlayCounts& other);
    /// What was counted since `before`.
    PlayCounts operator-(const PlayCounts& before) const;

    friend bool operator==(const PlayCounts&, const PlayCounts&) = default;
};

/// The counts as a JSON object, each under its own name, in the order above.
nlohmann::ordered_json CountsToJson(const PlayCounts& counts);

/// What one player did over a match.
struct PlayerResult {
    int id = 0;
    std::string name;
    std::string spec;
    bool joined = false;
    int wins = 0;
    int draws = 0;
    PlayCounts counts;
    int droppedActions = 0;          ///< actions after the first in one tick
    int actionsBetweenRounds = 0;    ///< actions before a round's first message, dropped
    int passes = 0;                  ///< ticks answered with WAIT
    int lateAnswers = 0;             ///< answers that came after the tick of their message had ended
    int otherLines = 0;              ///< lines that were no command
    int droppedChat = 0;             ///< chat lines past the per-tick limits
    std::string left;                ///< why the arena dropped its connection; empty when it did not
    /// One sample per answered message, from the message to its answer.
    std::vector<double> responseMs;
};

/// A 95% confidence interval of a proportion.
struct Interval {
    double low = 0.0;
    double high = 0.0;
};

/// The Wilson score interval (z = 1.96) of `successes` out of `trials`;
/// {0, 1} when there are no trials.
Interval WilsonInterval95(int successes, int trials);

/// The nearest-rank percentile (`fraction` from 0 to 1) of the samples;
/// std::nullopt when there are none.
std::optional<double> NearestRankPercentile(std::vector<double> samples, double fraction);

/// The results of a match as it goes: the statistics the table and
/// results.json show.
class Results {
public:
    /// Win rate intervals are given from this many rounds on.
    static constexpr int kIntervalMinRounds = 10;

    /// `players` in id order, ids 1 to n.
    Results(std::uint64_t seed, int rounds, std::vector<PlayerResult> players);

    /// The player with this id; throws std::out_of_range for an unknown one.
    PlayerResult& Player(int id);
    const std::vector<PlayerResult>& Players() const { return m_players; }
    int RoundsPlayed() const { return m_roundsPlayed; }

    /// Counts a tick's invalid actions and blocked moves, bombs laid, blocks destroyed, deaths and kills.
    void AddTick(const TickEvents& events);
    /// Counts a finished round: a win for `winner`, or a draw for each of `drawn`.
    void AddRoundEnd(std::optional<int> winner, const std::vector<int>& drawn);
    /// Counts a finished round by the rule the match and the replay check
    /// share: a win for `winner`, the engine's, otherwise a draw for everyone
    /// still standing when the last tick began (the survivors at the tick
    /// limit, or those who fell together). `aliveBefore` holds, by seat, who
    /// stood then; in a round without a tick, those alive in `state` do.
    void AddRoundEnd(const GameState& state, std::optional<int> winner, const std::vector<bool>& aliveBefore);
    /// Counts a tick without action for each player, by seat, who stood when
    /// the tick began, did not act and did not leave in it.
    void AddTicksWithoutAction(const std::vector<bool>& aliveBefore, const std::vector<bool>& acted,
                               const std::vector<int>& leaving);

    /// Whether the match's spawned bots ran in sandboxes; results.json says so
    /// from the first call on.
    void SetSandboxed(bool sandboxed) { m_sandboxed = sandboxed; }

    /// The object written to results.json and to the replay's end line.
    nlohmann::json ToJson() const;
    /// The table shown at the end of a match, one line per player after a title
    /// line, then a line for each player whose chat was cut by the per-tick caps.
    std::string FormatTable() const;

private:
    std::uint64_t m_seed;
    int m_rounds;
    int m_roundsPlayed = 0;
    std::vector<PlayerResult> m_players;
    std::optional<bool> m_sandboxed;
};

}  // namespace Arena
