#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Files/FolderHandle.h"
#include "Tournament/RoundRecord.h"

// What making the tournament's files durable costs, on the disk under the
// working directory and on a tmpfs (/dev/shm), where a sync has nothing to
// wait for. Baselines: the same files written without any sync.

namespace {

namespace fs = std::filesystem;

/// A fresh folder under `parent`, removed at the end; empty Path() when it cannot be made.
class BenchFolder {
public:
    explicit BenchFolder(const fs::path& parent) {
        std::string pattern = (parent / "durable-files-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

fs::path Place(int where) {
    return where == 0 ? fs::current_path() : fs::path("/dev/shm");
}

void Label(benchmark::State& state, int where, const std::string& what) {
    state.SetLabel(std::string(where == 0 ? "disk" : "tmpfs") + ", " + what);
}

/// Baseline: a file beside, written and renamed in place, never synced.
void ReplaceWithoutSync(benchmark::State& state) {
    const BenchFolder folder(Place(static_cast<int>(state.range(1))));
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    const std::string temporary = (folder.Path() / "file.tmp").string();
    const std::string target = (folder.Path() / "file").string();
    for (auto _ : state) {
        const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0 || write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            close(descriptor) != 0 || rename(temporary.c_str(), target.c_str()) != 0) {
            state.SkipWithError("cannot write the bench folder");
            break;
        }
    }
    Label(state, static_cast<int>(state.range(1)), "no sync");
}

/// FolderHandle::WriteWhole: the data synced before the rename, the folder after.
void WriteWholeDurably(benchmark::State& state) {
    const BenchFolder folder(Place(static_cast<int>(state.range(1))));
    std::string error;
    const std::optional<Arena::FolderHandle> handle = Arena::FolderHandle::OpenRoot(folder.Path(), error);
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        if (!handle || !handle->WriteWhole("file", text, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    Label(state, static_cast<int>(state.range(1)), "fdatasync + rename + folder fsync");
}

Arena::RoundRecord Round() {
    Arena::RoundRecord round;
    round.ticks = 120;
    for (int seat = 0; seat < 2; ++seat) {
        Arena::PlayerRound player;
        player.entrant = seat;
        player.responseMs.assign(120, 0.125);
        round.players.push_back(player);
    }
    round.players[0].end = 120;
    round.players[0].place = 2;
    round.players[0].counts.deaths = 1;
    round.players[1].won = true;
    return round;
}

/// Appending an encounter's two round lines, then (range 2) syncing them.
void AppendRounds(benchmark::State& state) {
    const BenchFolder folder(Place(static_cast<int>(state.range(1))));
    std::string error;
    const std::optional<Arena::FolderHandle> handle = Arena::FolderHandle::OpenRoot(folder.Path(), error);
    Arena::RoundsFile file;
    const std::vector<Arena::RoundRecord> rounds(2, Round());
    const bool sync = state.range(0) != 0;
    if (!handle || !file.Open(*handle, "rounds.jsonl")) {
        state.SkipWithError("cannot open the rounds file");
        return;
    }
    for (auto _ : state) {
        if (!file.Append(rounds) || (sync && !file.Sync())) {
            state.SkipWithError(file.Error().c_str());
            break;
        }
    }
    Label(state, static_cast<int>(state.range(1)), sync ? "append + fdatasync" : "append");
}

// Sizes: about a standings.json and about a replay page.
BENCHMARK(ReplaceWithoutSync)->ArgsProduct({{2 << 10, 1 << 20}, {0, 1}})->UseRealTime();
BENCHMARK(WriteWholeDurably)->ArgsProduct({{2 << 10, 1 << 20}, {0, 1}})->UseRealTime();
BENCHMARK(AppendRounds)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
