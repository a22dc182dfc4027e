#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>

#include "BenchGrid.h"
#include "TestSupport/ChildProcess.h"
#include "Support/LoopbackListener.h"
#include "Support/TempDirectory.h"

// The bot's response time over loopback against the least a client can do,
// and against Boost's Dijkstra over the same grid. The map is the search
// benchmarks' open floor, W x H, with the bot in the first corner and a
// single block in the far one, so every decision searches the whole grid for
// the nearest block. Times are wall-clock: the bot and the client run in
// their own processes. Each benchmark takes the grid's width and height.
namespace {

using Clock = std::chrono::steady_clock;

// Far from the addresses the test suites use, on the only port the bot knows.
constexpr const char* kHost = "127.0.0.231";
constexpr int kPort = 54321;

std::string MapMessage(int width, int height) {
    std::string text = "HEIGHT " + std::to_string(height) + "\nWIDTH " + std::to_string(width) +
                       "\nX 0\nY 0\nPLAYERS\nENDPLAYERS\nBOMBS\nENDBOMBS\nMAP\n";
    for (int y = 0; y < height; ++y) {
        std::string row(static_cast<std::size_t>(width), '.');
        if (y == height - 1) {
            row.back() = '#';
        }
        text += row + "\n";
    }
    return text + "ENDMAP\n";
}

// One client process connected to a listener of ours.
class Session {
public:
    explicit Session(const std::string& program)
        : m_listener(kHost, kPort), m_client(program, {kHost}, m_directory.Path().string()) {
        if (!m_listener.Accept() || ReadLine().rfind("NAME ", 0) != 0) {
            throw std::runtime_error(program + " did not connect and name itself");
        }
    }

    // Seconds from the start of sending text to the end of the client's
    // answer line.
    double RoundTrip(const std::string& text) {
        const Clock::time_point start = Clock::now();
        m_listener.Send(text);
        if (ReadLine().empty()) {
            throw std::runtime_error("no answer");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The page faults the client has taken so far.
    double PageFaults() const {
        std::ifstream stat("/proc/" + std::to_string(m_client.Pid()) + "/stat");
        std::string field;
        // The command name in field 2 holds no spaces here; minor faults are field 10.
        for (int i = 1; i <= 10 && stat >> field; ++i) {
        }
        return std::strtod(field.c_str(), nullptr);
    }

    // The client's peak resident memory so far, in MiB.
    double PeakMemory() const {
        std::ifstream status("/proc/" + std::to_string(m_client.Pid()) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmHWM:") {
                double kilobytes = 0;
                status >> kilobytes;
                return kilobytes / 1024.0;
            }
        }
        return 0.0;
    }

private:
    std::string ReadLine() {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const std::string byte = m_listener.Receive(1, std::chrono::seconds(30));
            if (byte.empty()) {
                return {};
            }
            line += byte;
        }
        return line;
    }

    TempDirectory m_directory;
    LoopbackListener m_listener;
    ChildProcess m_client;
};

// kind 0: the same map again (a decision within a round); 1: a new round's
// first map (the bot rebuilds its graph). The very first map in the process
// is reported apart, as first_map_in_process_ms, with the page faults it
// cost the client; faults_per_map counts them for the maps timed.
void RunClient(benchmark::State& state, const std::string& program, int kind) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::string map = MapMessage(width, height);
    const std::string message = kind == 0 ? map : "ENDOFROUND\n" + map;
    try {
        Session session(program);
        const double connected = session.PageFaults();
        state.counters["first_map_in_process_ms"] = session.RoundTrip(map) * 1000.0;
        const double afterFirst = session.PageFaults();
        state.counters["first_map_faults"] = afterFirst - connected;
        for (auto _ : state) {
            state.SetIterationTime(session.RoundTrip(message));
        }
        state.counters["faults_per_map"] =
            (session.PageFaults() - afterFirst) /
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["peak_MiB"] = session.PeakMemory();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// TULIP_BINARY in the environment measures another build of the bot, for a
// before-and-after comparison against the same baselines.
std::string Tulip() {
    const char* chosen = std::getenv("TULIP_BINARY");
    return chosen != nullptr ? chosen : TULIP_BINARY;
}

void BM_TrivialClientRoundTrip(benchmark::State& state) {
    RunClient(state, TRIVIAL_CLIENT_BINARY, 0);
}
void BM_TulipDecision(benchmark::State& state) {
    RunClient(state, Tulip(), 0);
}
void BM_TulipFirstMapOfRound(benchmark::State& state) {
    RunClient(state, Tulip(), 1);
}

void BM_BoostDijkstraWholeGrid(benchmark::State& state) {
    const Grid& grid = OpenGrid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const std::list<int> path = BoostDijkstraToBlock(grid);
        benchmark::DoNotOptimize(path.size());
    }
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({15, 13})->Args({101, 101})->Args({1001, 1001})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BoostDijkstraWholeGrid)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_TrivialClientRoundTrip)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_TulipDecision)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_TulipFirstMapOfRound)->Apply(Sizes)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
