#include "Players/BuiltinPlayer.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arena::GameEngine;
using Arena::GameState;

// Rounds played by four `random` players, kept as start states and the inputs
// of every tick, so the timed loop runs the engine alone.
struct Recording {
    std::vector<GameState> starts;
    std::vector<std::vector<Arena::TickInput>> inputs;
    long long ticks = 0;
};

Recording Record(int width, int height, long long minimumTicks) {
    Arena::Rules rules;
    GameEngine engine(rules);
    std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
    for (int id = 1; id <= 4; ++id) {
        players.push_back(Arena::MakeBuiltinPlayer("random", rules, 17, id));
    }
    Recording recording;
    for (int round = 0; recording.ticks < minimumTicks; ++round) {
        GameState state = engine.StartRound(Arena::GenerateMap(width, height, 0.6, Arena::RoundSeed(17, round)), round,
                                            {true, true, true, true});
        recording.starts.push_back(state);
        recording.inputs.emplace_back();
        while (!engine.IsRoundOver(state)) {
            Arena::TickInput input;
            for (std::size_t i = 0; i < players.size(); ++i) {
                input.actions.push_back(state.players[i].alive
                                            ? players[i]->Decide(Arena::MakePlayerView(state, static_cast<int>(i) + 1))
                                            : Arena::Action::NONE);
            }
            engine.Step(state, input);
            recording.inputs.back().push_back(input);
            ++recording.ticks;
        }
        for (auto& player : players) {
            player->OnRoundEnd();
        }
    }
    return recording;
}

const Recording& Recorded(int side) {
    static const Recording kSmall = Record(15, 13, 2000);
    static const Recording kLarge = Record(101, 101, 2000);
    return side == 15 ? kSmall : kLarge;
}

// Baseline: one copy of a round's start state.
void StateCopy(benchmark::State& run) {
    const GameState& start = Recorded(static_cast<int>(run.range(0))).starts.front();
    for (auto _ : run) {
        GameState copy = start;
        benchmark::DoNotOptimize(copy);
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(StateCopy)->Arg(15)->Arg(101);

// Engine ticks per second: every recorded round replayed from its start.
void EngineTicks(benchmark::State& run) {
    const Recording& recording = Recorded(static_cast<int>(run.range(0)));
    GameEngine engine{Arena::Rules{}};
    for (auto _ : run) {
        for (std::size_t r = 0; r < recording.starts.size(); ++r) {
            GameState state = recording.starts[r];
            for (const Arena::TickInput& input : recording.inputs[r]) {
                benchmark::DoNotOptimize(engine.Step(state, input));
            }
        }
    }
    run.SetItemsProcessed(run.iterations() * recording.ticks);
    run.counters["rounds"] = static_cast<double>(recording.starts.size());
}
BENCHMARK(EngineTicks)->Arg(15)->Arg(101)->Unit(benchmark::kMillisecond);

// The same ticks with the replay written as a match writes it: a round line
// per round, a tick line per tick, each flushed to `file` at once.
void RunWithReplay(benchmark::State& run, Arena::FileDescriptor file) {
    const Recording& recording = Recorded(static_cast<int>(run.range(0)));
    GameEngine engine{Arena::Rules{}};
    Arena::ReplayWriter writer;
    Arena::ReplayHeader header;
    for (int id = 1; id <= 4; ++id) {
        header.players.push_back({id, "random", "random"});
    }
    if (!writer.Open(std::move(file)) || !writer.WriteHeader(header)) {
        run.SkipWithError(writer.Error().c_str());
        return;
    }
    for (auto _ : run) {
        for (std::size_t r = 0; r < recording.starts.size(); ++r) {
            GameState state = recording.starts[r];
            writer.WriteRoundStart(Arena::RoundSeed(17, static_cast<int>(r)), state);
            for (const Arena::TickInput& input : recording.inputs[r]) {
                writer.WriteTick(state, engine.Step(state, input), {});
            }
        }
    }
    if (!writer.Error().empty()) {
        run.SkipWithError(writer.Error().c_str());
    }
    writer.Close();
    run.SetItemsProcessed(run.iterations() * recording.ticks);
}

// To a file, as in a match.
void EngineTicksWithReplay(benchmark::State& run) {
    const std::string name = "engine_bench_replay_" + std::to_string(getpid()) + ".jsonl";
    std::string error;
    const std::optional<Arena::FolderHandle> folder =
        Arena::FolderHandle::OpenRoot(std::filesystem::temp_directory_path(), error);
    Arena::FileDescriptor file =
        folder ? folder->OpenForWriting(name, Arena::FolderHandle::WriteMode::REPLACE, error) : Arena::FileDescriptor();
    if (!file) {
        run.SkipWithError(error.c_str());
        return;
    }
    RunWithReplay(run, std::move(file));
    folder->Remove(name, error);
}
BENCHMARK(EngineTicksWithReplay)->Arg(15)->Arg(101)->Unit(benchmark::kMillisecond);

// To /dev/null: the lines are made and handed to the kernel, which keeps
// nothing, so the difference to the file is the kernel's copy into the file.
void EngineTicksWithReplayToDevNull(benchmark::State& run) {
    RunWithReplay(run, Arena::FileDescriptor(open("/dev/null", O_WRONLY | O_CLOEXEC)));
}
BENCHMARK(EngineTicksWithReplayToDevNull)->Arg(15)->Arg(101)->Unit(benchmark::kMillisecond);

// One decision of the `simple` built-in on a round's start state, for scale.
void SimpleDecision(benchmark::State& run) {
    const GameState& start = Recorded(static_cast<int>(run.range(0))).starts.front();
    Arena::PlayerView view = Arena::MakePlayerView(start, 1);
    auto simple = Arena::MakeBuiltinPlayer("simple", Arena::Rules{}, 1, 1);
    for (auto _ : run) {
        benchmark::DoNotOptimize(simple->Decide(view));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(SimpleDecision)->Arg(15)->Arg(101);

}  // namespace

BENCHMARK_MAIN();
