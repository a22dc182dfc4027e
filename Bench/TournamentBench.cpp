/*
 * Measures rounds per second for four built-in players in two ways: a bare loop over the engine,
 * and a complete tournament run in the same process at concurrency 1 and 2. The gap between them
 * shows what the tournament machinery costs or gains around the same kind of play. The comparison
 * holds only while both use the same bot, seats and number of encounters, so change these
 * together.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"
#include "Players/BuiltinPlayer.h"
#include "Commands/Tournament/TournamentRun.h"

namespace {

// Four `simple` players on 15 x 13: one encounter is four rounds on one map.
constexpr int kEncounters = 16;
// Also the number of rounds per encounter, which makes 16 * 4 = 64 rounds per iteration. The four
// --bot arguments in Tournament are written out and do not follow this constant.
constexpr int kSeats = 4;

class NullBuffer : public std::streambuf {
protected:
    // No buffer is set, so every character arrives here. Returning it, rather than EOF, reports
    // success and keeps the stream from going bad.
    int overflow(int character) override { return character; }
};

/// The same rounds as the tournament plays, by the engine and the built-ins alone.
void PlainLoop(benchmark::State& state) {
    const Arena::Rules rules;
    const Arena::GameEngine engine(rules);
    // Built once, outside the timed loop; generating maps and creating players are timed.
    const std::vector<Arena::Encounter> schedule =
        Arena::BuildSchedule({kSeats, kSeats, Arena::Format::ROUND_ROBIN, kEncounters, 1});
    long long rounds = 0;
    for (auto _ : state) {
        for (const Arena::Encounter& encounter : schedule) {
            const Arena::MapLayout map = Arena::GenerateMap(15, 13, 0.6, encounter.mapSeed);
            std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
            for (int id = 1; id <= kSeats; ++id) {
                // Players live for a whole encounter and are told of each round's end. Ids start
                // at 1, hence the id - 1 in the indexing below.
                players.push_back(Arena::MakeBuiltinPlayer("simple", rules, encounter.mapSeed, id));
            }
            for (int round = 0; round < kSeats; ++round) {
                Arena::GameState game = engine.StartRound(map, round, std::vector<bool>(kSeats, true));
                while (!engine.IsRoundOver(game)) {
                    Arena::TickInput input;
                    for (int id = 1; id <= kSeats; ++id) {
                        // A dead player is not asked but still gets an entry, so that the position
                        // in actions keeps matching the id.
                        input.actions.push_back(
                            game.players[static_cast<std::size_t>(id - 1)].alive
                                ? players[static_cast<std::size_t>(id - 1)]->Decide(Arena::MakePlayerView(game, id))
                                : Arena::Action::NONE);
                    }
                    // Keeps the compiler from discarding a step whose result is not used.
                    benchmark::DoNotOptimize(engine.Step(game, input));
                }
                for (auto& player : players) {
                    player->OnRoundEnd();
                }
                ++rounds;
            }
        }
    }
    state.counters["rounds/s"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate);
}

/// A whole `arena tournament` run in-process: schedule, concurrent matches,
/// rounds.jsonl, standings and report, replays not kept.
void Tournament(benchmark::State& state) {
    const int concurrency = static_cast<int>(state.range(0));
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "tournament-bench";
    // Clears what an interrupted run may have left behind.
    std::filesystem::remove_all(base);
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    long long rounds = 0;
    int run = 0;
    for (auto _ : state) {
        Arena::TournamentOptionsResult parsed = Arena::ParseTournamentOptions(
            {"tournament", "--bot", "simple", "--bot", "simple", "--bot", "simple", "--bot", "simple", "--encounters",
             std::to_string(kEncounters), "--seed", "1", "--keep-replays", "none", "--concurrency",
             std::to_string(concurrency), "--out", (base / std::to_string(run++)).string()},
            {});
        Arena::TournamentEnvironment environment;
        // Set by hand so that the run does not depend on the machine's core count.
        environment.cores = 2;
        if (Arena::RunTournament(parsed.options, environment, quiet, quiet) != 0) {
            state.SkipWithError("the tournament failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        rounds += kEncounters * kSeats;
    }
    std::filesystem::remove_all(base);
    state.counters["rounds/s"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate);
}

BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because matches running on other threads would not show in the main
// thread's CPU time; the rounds/s counter is divided by it too.
BENCHMARK(Tournament)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
