#pragma once

#include "Engine/GameEngine.h"
#include "Files/FolderHandle.h"
#include "MatchRecord.h"
#include "Players/BuiltinPlayer.h"
#include "WorkerPool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ArenaEnv {

/// The seat name of a player whose actions come from the caller.
inline constexpr const char* kLearnerSeat = "learner";

/// Everything that shapes the games of a batch.
struct BatchConfig {
    Arena::Rules rules;
    int width = 15;   ///< generated map size, unused with `map`
    int height = 13;
    double blocks = 0.6;
    std::optional<Arena::MapLayout> map;  ///< a drawn map instead of generated ones
    /// One entry per player in id order: kLearnerSeat or a built-in's name.
    std::vector<std::string> seats;
    int searchBudget = Arena::kDefaultSearchBudget;
    bool danger = false;  ///< add the danger plane to the observations
    /// Play out the rest of a round whose learners are all dead before the next
    /// episode, as the arena would; without it the next round starts at once,
    /// the built-ins' numbers then no longer those of `arena --seed`.
    bool finishRounds = true;
    /// The game whose match is kept to be written as a replay, -1 for none;
    /// needs `finishRounds`, since a round cut short is no round of the arena's.
    int recordedGame = -1;
    int games = 1;
    int threads = 1;
};

/// Many matches stepped together, each one tick per Step. Game g plays the
/// match `arena --seed s` would with the same rules and players: its episode r
/// is round r. An episode ends when the round ends or when every learner is
/// dead; the rest of such a round is played out, without the learners, before
/// the next episode starts, so the built-ins draw the numbers they would have
/// (unless `finishRounds` is off).
/// Results of a game depend on nothing but its own seed and actions.
class GameBatch {
public:
    /// Throws std::invalid_argument naming the setting that is unusable.
    explicit GameBatch(const BatchConfig& config);

    int Games() const { return m_config.games; }
    int Learners() const { return static_cast<int>(m_learnerIds.size()); }
    int Players() const { return static_cast<int>(m_config.seats.size()); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Planes() const;
    const std::vector<int>& LearnerIds() const { return m_learnerIds; }

    /// Starts game g's match with this seed at its round 0.
    void ResetMatch(int game, std::uint64_t seed);
    /// Starts game g's next round, after playing out the rest of the current one.
    void NextEpisode(int game);

    /// Plays one tick of every game. actions[g * Learners() + l] is the action
    /// code (0 to 5) of learner l of game g; learners that are dead are ignored.
    /// A game whose episode ended at the step before is started on its next
    /// episode instead (its actions ignored) when `autoreset`, and otherwise left
    /// as it is, reported over again. Throws std::invalid_argument on a code
    /// outside 0 to 5, before any game moves. With `observationsOut` and
    /// `masksOut` (as large as Observations() and ActionMasks()), each game's
    /// observations and masks are also copied there by the thread that stepped it.
    void Step(const std::int64_t* actions, bool autoreset, std::uint8_t* observationsOut = nullptr,
              std::int8_t* masksOut = nullptr);

    /// Each game's outputs after the last reset or step, arrays in game order.
    const std::vector<std::uint8_t>& Observations() const { return m_observations; }  ///< [G, L, C, H, W]
    const std::vector<std::int8_t>& ActionMasks() const { return m_masks; }           ///< [G, L, 6]
    const std::vector<float>& Rewards() const { return m_rewards; }                   ///< [G, L]
    const std::vector<std::uint8_t>& Terminated() const { return m_terminated; }     ///< [G, L]
    const std::vector<std::uint8_t>& Truncated() const { return m_truncated; }       ///< [G, L]
    const std::vector<std::uint8_t>& EpisodeOver() const { return m_episodeOver; }   ///< [G]
    /// [G]: whether the game's episode ended at this step at the tick limit
    /// (some learner truncated) or otherwise (every learner terminated).
    const std::vector<std::uint8_t>& GameTerminated() const { return m_gameTerminated; }
    const std::vector<std::uint8_t>& GameTruncated() const { return m_gameTruncated; }
    /// [G, players]: the action code each player sent in the last tick (0 for none or dead).
    const std::vector<std::int8_t>& SentActions() const { return m_sent; }

    const Arena::GameState& State(int game) const;

    /// Writes the recorded game's match so far as a replay in `folder` (see
    /// WriteMatchReplay); when its episode is over, the rest of its round is
    /// played first, as its next episode would. False with `error` set when
    /// the file cannot be written; throws std::logic_error when no game is recorded.
    bool WriteReplay(const Arena::FolderHandle& folder, std::string& error);

private:
    struct Game {
        Arena::GameState state;
        std::vector<std::unique_ptr<Arena::BuiltinPlayer>> builtins;  ///< per player, null for learners
        std::uint64_t seed = 0;
        Arena::TickInput input;
        std::optional<MatchRecord> record;
    };

    void StartRound(Game& game, int round);
    void FinishRound(std::size_t game);
    void PlayTick(std::size_t game, const std::int64_t* learnerActions);
    void StepGame(std::size_t game, const std::int64_t* actions, bool autoreset);
    void WriteObservations(std::size_t game);
    void ClearOutcome(std::size_t game);
    Game& At(int game);

    BatchConfig m_config;
    Arena::GameEngine m_engine;
    int m_width = 0;
    int m_height = 0;
    std::vector<int> m_learnerIds;
    std::vector<Game> m_games;
    WorkerPool m_pool;

    std::vector<std::uint8_t> m_observations;
    std::vector<std::int8_t> m_masks;
    std::vector<float> m_rewards;
    std::vector<std::uint8_t> m_terminated;
    std::vector<std::uint8_t> m_truncated;
    std::vector<std::uint8_t> m_episodeOver;
    std::vector<std::uint8_t> m_gameTerminated;
    std::vector<std::uint8_t> m_gameTruncated;
    std::vector<std::int8_t> m_sent;
};

}  // namespace ArenaEnv
