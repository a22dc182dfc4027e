/*
 * Keeps a batch of matches moving tick by tick and their results in flat arrays with one block per
 * game. The constructor checks the settings, sizes the arrays and starts the matches; Step then
 * hands ranges of games to the worker pool, where StepGame either plays a tick through PlayTick or
 * deals with an episode that is already over. An episode can end before its round does, so
 * FinishRound plays the ticks that are left before a new round starts or a replay is written.
 * StepGame writes only its own game's block, in elements of whole bytes or floats, so the arrays
 * need no lock.
 */
#include "GameBatch.h"

#include "Engine/MapGenerator.h"
#include "Observation.h"
#include "Players/PlayerView.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ArenaEnv {

namespace {

// Returns its argument so that the constructor can call it in the initializer list, before the
// engine, the games and the pool are built from the settings.
const BatchConfig& Checked(const BatchConfig& config) {
    const int players = static_cast<int>(config.seats.size());
    if (players < Arena::kMinPlayers || players > Arena::kMaxPlayers) {
        throw std::invalid_argument("seats: a game has 2 to 4 players, got " + std::to_string(players));
    }
    for (const std::string& seat : config.seats) {
        if (seat != kLearnerSeat && !Arena::IsBuiltinPlayer(seat)) {
            throw std::invalid_argument("seats: unknown player '" + seat +
                                        "' (learner, idle, random, simple or search)");
        }
    }
    if (std::none_of(config.seats.begin(), config.seats.end(), [](const std::string& seat) {
            return seat == kLearnerSeat;
        })) {
        throw std::invalid_argument("seats: at least one seat must be a learner");
    }
    if (config.searchBudget < Arena::kMinSearchBudget || config.searchBudget > Arena::kMaxSearchBudget) {
        throw std::invalid_argument("search_budget must be " + std::to_string(Arena::kMinSearchBudget) + " to " +
                                    std::to_string(Arena::kMaxSearchBudget) + ", got " +
                                    std::to_string(config.searchBudget));
    }
    if (config.games < 1) {
        throw std::invalid_argument("num_envs must be at least 1, got " + std::to_string(config.games));
    }
    // Comes after the check on games, so the range in the message is never empty: with 4 games, -1
    // to 3 pass and 4 is refused.
    if (config.recordedGame < -1 || config.recordedGame >= config.games) {
        throw std::invalid_argument("record_game must be a game 0 to " + std::to_string(config.games - 1) + ", got " +
                                    std::to_string(config.recordedGame));
    }
    if (config.recordedGame >= 0 && !config.finishRounds) {
        throw std::invalid_argument(
            "a recorded game needs finish_rounds: a round cut short is not a round of the match");
    }
    if (config.threads < 1) {
        throw std::invalid_argument("num_threads must be at least 1, got " + std::to_string(config.threads));
    }
    return config;
}

}  // namespace

GameBatch::GameBatch(const BatchConfig& config)
    : m_config(Checked(config)), m_engine(config.rules), m_games(static_cast<std::size_t>(config.games)),
      m_pool(config.threads) {
    // The sizes are read back from a real layout because a drawn map brings its own, which then
    // replaces the configured width and height in the arrays and replays.
    const Arena::MapLayout probe =
        m_config.map ? *m_config.map : Arena::GenerateMap(m_config.width, m_config.height, m_config.blocks, 0);
    m_width = probe.width;
    m_height = probe.height;
    // A drawn map with too few spawns is refused now rather than at a reset.
    m_engine.StartRound(probe, 0, std::vector<bool>(m_config.seats.size(), true));
    for (std::size_t seat = 0; seat < m_config.seats.size(); ++seat) {
        if (m_config.seats[seat] == kLearnerSeat) {
            // Ids start at 1 and seats at 0: the seats simple, learner, learner give ids 2 and 3.
            // The position in this list is the learner's index in the actions and results.
            m_learnerIds.push_back(static_cast<int>(seat) + 1);
        }
    }
    const std::size_t games = m_games.size();
    const std::size_t learners = m_learnerIds.size();
    // The arrays get their full size before the reset loop below, which already writes
    // observations and outcomes into them.
    m_observations.assign(games * learners * static_cast<std::size_t>(Planes() * m_width * m_height), 0);
    m_masks.assign(games * learners * kActionCount, 0);
    m_rewards.assign(games * learners, 0.0f);
    m_terminated.assign(games * learners, 0);
    m_truncated.assign(games * learners, 0);
    m_episodeOver.assign(games, 0);
    m_gameTerminated.assign(games, 0);
    m_gameTruncated.assign(games, 0);
    m_sent.assign(games * m_config.seats.size(), 0);
    if (m_config.recordedGame >= 0) {
        // Must exist before the first reset, since ResetMatch and StartRound record only where
        // they find a record.
        m_games[static_cast<std::size_t>(m_config.recordedGame)].record.emplace();
    }
    for (std::size_t game = 0; game < games; ++game) {
        // A game's index serves as its first seed, until ResetMatch is called with another.
        ResetMatch(static_cast<int>(game), game);
    }
}

int GameBatch::Planes() const { return PlaneCount(m_config.danger); }

GameBatch::Game& GameBatch::At(int game) {
    if (game < 0 || game >= Games()) {
        throw std::out_of_range("game index " + std::to_string(game) + " outside 0 to " + std::to_string(Games() - 1));
    }
    return m_games[static_cast<std::size_t>(game)];
}

const Arena::GameState& GameBatch::State(int game) const {
    // The cast only lets a const caller share At's range check; nothing is changed through it.
    return const_cast<GameBatch*>(this)->At(game).state;
}

void GameBatch::StartRound(Game& game, int round) {
    // A generated map follows from the match seed and the round number alone, so earlier play
    // cannot alter it. A drawn map is used again in each round.
    const Arena::MapLayout map =
        m_config.map ? *m_config.map
                     : Arena::GenerateMap(m_width, m_height, m_config.blocks, Arena::RoundSeed(game.seed, round));
    game.state = m_engine.StartRound(map, round, std::vector<bool>(m_config.seats.size(), true));
    if (game.record) {
        game.record->rounds.emplace_back();
    }
}

void GameBatch::ResetMatch(int game, std::uint64_t seed) {
    Game& played = At(game);
    played.seed = seed;
    // Emptied before StartRound appends round 0, so the record never mixes rounds of two matches.
    if (played.record) {
        *played.record = MatchRecord{seed, {}};
    }
    played.builtins.clear();
    for (std::size_t seat = 0; seat < m_config.seats.size(); ++seat) {
        // One entry is pushed per seat, learners included, so that the list can be indexed by
        // seat; PlayTick takes a null entry for a learner.
        played.builtins.push_back(Arena::MakeBuiltinPlayer(m_config.seats[seat], m_config.rules, seed,
                                                           static_cast<int>(seat) + 1, m_config.searchBudget));
    }
    StartRound(played, 0);
    const std::size_t index = static_cast<std::size_t>(game);
    ClearOutcome(index);
    m_episodeOver[index] = 0;
    WriteObservations(index);
}

void GameBatch::NextEpisode(int game) {
    Game& played = At(game);
    const std::size_t index = static_cast<std::size_t>(game);
    if (m_config.finishRounds) {
        FinishRound(index);
    }
    // Told after the last tick of the old round and before its state is replaced. The same players
    // go on into the next round, whereas ResetMatch makes new ones.
    for (const auto& builtin : played.builtins) {
        if (builtin) {
            builtin->OnRoundEnd();
        }
    }
    StartRound(played, played.state.round + 1);
    ClearOutcome(index);
    m_episodeOver[index] = 0;
    WriteObservations(index);
}

void GameBatch::FinishRound(std::size_t game) {
    // Without learner actions, any learner still alive sends NONE. On a round that is over this
    // plays nothing, so NextEpisode can follow WriteReplay without adding ticks.
    while (!m_engine.IsRoundOver(m_games[game].state)) {
        PlayTick(game, nullptr);
    }
}

bool GameBatch::WriteReplay(const Arena::FolderHandle& folder, std::string& error) {
    if (m_config.recordedGame < 0) {
        throw std::logic_error("no game of the batch is recorded");
    }
    const std::size_t game = static_cast<std::size_t>(m_config.recordedGame);
    // An episode still running is written as it stands, its last round incomplete.
    if (m_episodeOver[game]) {
        FinishRound(game);
    }
    RecordedMatch match;
    match.rules = m_config.rules;
    match.width = m_width;
    match.height = m_height;
    match.blocks = m_config.blocks;
    match.map = m_config.map;
    match.seats = m_config.seats;
    return WriteMatchReplay(match, *m_games[game].record, folder, error);
}

// Leaves m_episodeOver alone: StepGame needs it to see that a game is still waiting for its next
// episode. Code that starts a round resets it itself.
void GameBatch::ClearOutcome(std::size_t game) {
    const std::size_t learners = m_learnerIds.size();
    std::fill_n(m_rewards.begin() + static_cast<std::ptrdiff_t>(game * learners), learners, 0.0f);
    std::fill_n(m_terminated.begin() + static_cast<std::ptrdiff_t>(game * learners), learners, 0);
    std::fill_n(m_truncated.begin() + static_cast<std::ptrdiff_t>(game * learners), learners, 0);
    m_gameTerminated[game] = 0;
    m_gameTruncated[game] = 0;
    std::fill_n(m_sent.begin() + static_cast<std::ptrdiff_t>(game * m_config.seats.size()), m_config.seats.size(), 0);
}

void GameBatch::PlayTick(std::size_t game, const std::int64_t* learnerActions) {
    Game& played = m_games[game];
    Arena::GameState& state = played.state;
    const std::size_t players = state.players.size();
    played.input.actions.assign(players, Arena::Action::NONE);
    std::size_t learner = 0;
    // All players choose from the same state, because the engine moves only after this loop.
    for (std::size_t seat = 0; seat < players; ++seat) {
        Arena::Action action = Arena::Action::NONE;
        const bool isLearner = !played.builtins[seat];
        if (state.players[seat].alive) {
            if (!isLearner) {
                action = played.builtins[seat]->Decide(Arena::MakePlayerView(state, static_cast<int>(seat) + 1));
            } else if (learnerActions != nullptr) {
                action = static_cast<Arena::Action>(learnerActions[learner]);
            }
        }
        played.input.actions[seat] = action;
        m_sent[game * players + seat] = static_cast<std::int8_t>(action);
        // Dead learners are counted too, which keeps the actions aligned: with learners in seats 0
        // and 2 and the first one dead, seat 2 still reads learnerActions[1].
        learner += isLearner;
    }
    if (played.record) {
        std::vector<Arena::Action>& recorded = played.record->rounds.back();
        // Each tick adds one action per player, NONE for the dead, so with 3 players tick t of a
        // round starts at entry 3 * t.
        recorded.insert(recorded.end(), played.input.actions.begin(), played.input.actions.end());
    }
    m_engine.Step(state, played.input);
}

void GameBatch::StepGame(std::size_t game, const std::int64_t* actions, bool autoreset) {
    Game& played = m_games[game];
    const std::size_t learners = m_learnerIds.size();
    // No tick is played by this call. The game either shows the first observations of its next
    // round, or keeps its old ones with rewards and flags at zero.
    if (m_episodeOver[game]) {
        if (autoreset) {
            NextEpisode(static_cast<int>(game));
        } else {
            ClearOutcome(game);
        }
        return;
    }
    ClearOutcome(game);
    bool aliveBefore[Arena::kMaxPlayers] = {};
    for (std::size_t l = 0; l < learners; ++l) {
        // After the tick a learner that died now looks like one that died long ago; this keeps the
        // -1 to the tick of the death.
        aliveBefore[l] = played.state.players[static_cast<std::size_t>(m_learnerIds[l] - 1)].alive;
    }
    PlayTick(game, actions + game * learners);
    const bool roundOver = m_engine.IsRoundOver(played.state);
    const std::optional<int> winner = roundOver ? m_engine.Winner(played.state) : std::nullopt;
    bool anyAlive = false;
    bool anyTruncated = false;
    for (std::size_t l = 0; l < learners; ++l) {
        const int id = m_learnerIds[l];
        const bool alive = played.state.players[static_cast<std::size_t>(id - 1)].alive;
        const std::size_t slot = game * learners + l;
        anyAlive = anyAlive || alive;
        // Tested first, so a learner that dies in the very tick that ends the round still gets -1
        // and counts as terminated.
        if (aliveBefore[l] && !alive) {
            m_rewards[slot] = -1.0f;
            m_terminated[slot] = 1;
        } else if (alive && roundOver) {
            // An empty winner equals no id. A survivor of a round without a winner thus gets
            // reward 0 and truncated 1, while the winner gets reward 1 and terminated 1.
            const bool won = winner == id;
            m_rewards[slot] = won ? 1.0f : 0.0f;
            m_terminated[slot] = won;
            m_truncated[slot] = !won;
            anyTruncated = anyTruncated || !won;
        }
    }
    // Ends with the last learner's death even while built-ins play on. The next line reads this
    // value, so the order matters.
    m_episodeOver[game] = roundOver || !anyAlive;
    m_gameTerminated[game] = m_episodeOver[game] && !anyTruncated;
    m_gameTruncated[game] = anyTruncated;
    WriteObservations(game);
}

void GameBatch::Step(const std::int64_t* actions, bool autoreset, std::uint8_t* observationsOut,
                     std::int8_t* masksOut) {
    const std::size_t count = m_games.size() * m_learnerIds.size();
    // The whole array is checked before the pool starts, so codes of dead learners and waiting
    // games must be in range too.
    for (std::size_t index = 0; index < count; ++index) {
        if (actions[index] < 0 || actions[index] >= kActionCount) {
            throw std::invalid_argument("actions: code " + std::to_string(actions[index]) + " outside 0 to 5");
        }
    }
    // A copy made in Python afterwards would be the one part of a step that
    // no thread shares: each thread copies the games it stepped instead.
    const std::size_t observationSize = m_learnerIds.size() * static_cast<std::size_t>(Planes() * m_width * m_height);
    const std::size_t maskSize = m_learnerIds.size() * kActionCount;
    m_pool.Run(m_games.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t game = begin; game < end; ++game) {
            StepGame(game, actions, autoreset);
        }
        // The games of a range lie side by side, so one copy per array is enough. Only
        // observationsOut is tested: masksOut must be given with it.
        if (observationsOut != nullptr) {
            std::memcpy(observationsOut + begin * observationSize, m_observations.data() + begin * observationSize,
                        (end - begin) * observationSize);
            std::memcpy(masksOut + begin * maskSize, m_masks.data() + begin * maskSize, (end - begin) * maskSize);
        }
    });
}

void GameBatch::WriteObservations(std::size_t game) {
    const Game& played = m_games[game];
    const std::size_t learners = m_learnerIds.size();
    const std::size_t size = static_cast<std::size_t>(Planes() * m_width * m_height);
    for (std::size_t l = 0; l < learners; ++l) {
        // With 2 learners, the second learner of game 3 has slot 3 * 2 + 1 = 7, and its planes
        // start at byte 7 * size.
        const std::size_t slot = game * learners + l;
        EncodeObservation(played.state, m_learnerIds[l], m_config.rules.blast, m_config.danger,
                          m_observations.data() + slot * size);
        EncodeActionMask(played.state, m_learnerIds[l], m_config.rules.maxBombs,
                         m_masks.data() + slot * kActionCount);
    }
}

}  // namespace ArenaEnv
