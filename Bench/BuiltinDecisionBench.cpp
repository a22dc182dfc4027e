#include "Players/BuiltinPlayer.h"
#include "Players/SearchPlayer.h"
#include "Engine/GameEngine.h"
#include "Engine/MapGenerator.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Arena::GameEngine;
using Arena::GameState;
using Arena::PlayerView;

// Views met in real play: `count` `simple` players play a few rounds (seed 23,
// default rules) and every alive player's view of every 7th tick is kept, so
// the views hold bombs, blasts to come and players near each other.
std::vector<PlayerView> RecordViews(int width, int height, int count, std::size_t wanted) {
    Arena::Rules rules;
    GameEngine engine(rules);
    std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
    for (int id = 1; id <= count; ++id) {
        players.push_back(Arena::MakeBuiltinPlayer("simple", rules, 23, id));
    }
    std::vector<PlayerView> views;
    for (int round = 0; views.size() < wanted; ++round) {
        GameState state = engine.StartRound(Arena::GenerateMap(width, height, 0.6, Arena::RoundSeed(23, round)), round,
                                            std::vector<bool>(static_cast<std::size_t>(count), true));
        while (!engine.IsRoundOver(state) && views.size() < wanted) {
            Arena::TickInput input;
            for (std::size_t i = 0; i < players.size(); ++i) {
                Arena::Action action = Arena::Action::NONE;
                if (state.players[i].alive) {
                    PlayerView view = Arena::MakePlayerView(state, static_cast<int>(i) + 1);
                    action = players[i]->Decide(view);
                    if (state.tick % 7 == 0) {
                        views.push_back(std::move(view));
                    }
                }
                input.actions.push_back(action);
            }
            engine.Step(state, input);
        }
        for (auto& player : players) {
            player->OnRoundEnd();
        }
    }
    return views;
}

// The default map (15 x 13) or a square one of `side`, with 4 players unless
// told otherwise. The largest map keeps fewer views: each holds its million tiles.
const std::vector<PlayerView>& Views(int side, int count = 4) {
    static std::map<std::pair<int, int>, std::vector<PlayerView>> recorded;
    auto found = recorded.find({side, count});
    if (found == recorded.end()) {
        const std::size_t wanted = side > 500 ? 40 : 200;
        found = recorded.emplace(std::pair{side, count}, RecordViews(side, side == 15 ? 13 : side, count, wanted)).first;
    }
    return found->second;
}

// One decision per iteration, cycling through the recorded views; a fresh
// player per view, so nothing it remembers carries over. Arguments: the map's
// side, the players, the search budget (0 for the default).
void Decide(benchmark::State& run, const char* spec) {
    const std::vector<PlayerView>& views = Views(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
    const int budget = run.range(2) > 0 ? static_cast<int>(run.range(2)) : Arena::kDefaultSearchBudget;
    std::size_t next = 0;
    for (auto _ : run) {
        auto player = Arena::MakeBuiltinPlayer(spec, Arena::Rules{}, 1, 1, budget);
        benchmark::DoNotOptimize(player->Decide(views[next]));
        next = (next + 1) % views.size();
    }
    run.SetItemsProcessed(run.iterations());
}

void SimpleDecision(benchmark::State& run) {
    Decide(run, "simple");
}
BENCHMARK(SimpleDecision)->Args({15, 4, 0})->Args({101, 4, 0});

void SearchDecision(benchmark::State& run) {
    Decide(run, "search");
}
// The cost follows the budget, not the map: the same budget at every size, with 2 and 4 players.
void SearchSizes(benchmark::internal::Benchmark* benchmark) {
    for (int side : {15, 101, 999}) {
        for (int count : {2, 4}) {
            benchmark->Args({side, count, 0});
        }
    }
    benchmark->Args({15, 4, 2000})->Args({15, 4, 16000})->ArgNames({"side", "players", "budget"});
}
BENCHMARK(SearchDecision)->Apply(SearchSizes)->Unit(benchmark::kMillisecond);

// Baseline: one engine tick on a view's state with every player waiting.
void EngineTick(benchmark::State& run) {
    const std::vector<PlayerView>& views = Views(static_cast<int>(run.range(0)));
    GameEngine engine{Arena::Rules{}};
    std::vector<GameState> states;
    for (const PlayerView& view : views) {
        GameState state;
        state.width = view.width;
        state.height = view.height;
        state.tiles = view.tiles;
        // Rebuilds an engine state from what one player saw. That player becomes number 1 and the
        // others follow in order: with one entry present the next id is 1 + 1 = 2.
        state.players.push_back({1, view.self, true});
        for (const PlayerView::Other& other : view.others) {
            state.players.push_back({static_cast<int>(state.players.size()) + 1, other.position, true});
        }
        for (const PlayerView::BombInfo& bomb : view.bombs) {
            state.bombs.push_back({bomb.position, bomb.timer, 1});
        }
        states.push_back(std::move(state));
    }
    std::size_t next = 0;
    for (auto _ : run) {
        // Step changes the state it is given, so each iteration works on a copy and the stored one
        // stays intact for the next cycle. The copy is included in the measured time.
        GameState state = states[next];
        benchmark::DoNotOptimize(engine.Step(state, {}));
        next = (next + 1) % states.size();
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(EngineTick)->Arg(15)->Arg(101);

// The engine ticks a search decision simulated and its depth, averaged over the views.
void SearchTicksPerDecision(benchmark::State& run) {
    const std::vector<PlayerView>& views = Views(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
    double ticks = 0;
    double depth = 0;
    long long decisions = 0;
    for (auto _ : run) {
        Arena::SearchPlayer search(Arena::Rules{}, Arena::kDefaultSearchBudget);
        benchmark::DoNotOptimize(search.Decide(views[static_cast<std::size_t>(decisions) % views.size()]));
        ticks += static_cast<double>(search.LastTicks());
        depth += search.LastDepth();
        ++decisions;
    }
    run.counters["ticks"] = ticks / static_cast<double>(decisions);
    run.counters["depth"] = depth / static_cast<double>(decisions);
}
BENCHMARK(SearchTicksPerDecision)->Apply([](benchmark::internal::Benchmark* benchmark) {
    for (int side : {15, 101, 999}) {
        benchmark->Args({side, 2})->Args({side, 4});
    }
    benchmark->ArgNames({"side", "players"});
});

}  // namespace

// Supplies main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
