#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "World/BombManager.h"
#include "GameManager.h"

namespace {

// An arena-like map: walls on the border and where x and y are both even,
// blocks on about half of the other tiles, and bombs on distinct non-wall
// tiles with timers 1 to 8.
struct MapFixture {
    int width = 0;
    int height = 0;
    std::vector<std::string> rows;
    std::vector<Bomb> bombs;

    MapFixture(int mapWidth, int mapHeight, std::size_t bombCount, unsigned seed)
        : width(mapWidth), height(mapHeight), rows(static_cast<std::size_t>(mapHeight), std::string(mapWidth, '.')) {
        std::mt19937 random(seed);
        std::vector<Vector2<int>> open;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool wall = x == 0 || y == 0 || x == width - 1 || y == height - 1 || (x % 2 == 0 && y % 2 == 0);
                rows[y][x] = wall ? '+' : (random() % 2 == 0 ? '#' : '.');
                if (!wall)
                    open.emplace_back(x, y);
            }
        }
        std::shuffle(open.begin(), open.end(), random);
        for (std::size_t i = 0; i < bombCount && i < open.size(); ++i) {
            bombs.push_back({open[i], static_cast<int>(1 + random() % 8)});
        }
    }

    bool BombsFit(std::size_t bombCount) const { return bombs.size() == bombCount; }

    std::string Bytes() const {
        std::string bytes;
        for (const std::string& row : rows)
            bytes += row;
        return bytes;
    }

    // The bot's own tile lies outside the map, so the think goal stays idle
    // and the message's cost is the world model's alone.
    std::string Message() const {
        std::string text = "HEIGHT " + std::to_string(height) + "\nWIDTH " + std::to_string(width) +
                           "\nX -1\nY -1\nPLAYERS\n2 1,1\n3 " + std::to_string(width - 2) + ",1\n4 1," +
                           std::to_string(height - 2) + "\nENDPLAYERS\nBOMBS\n";
        for (const Bomb& bomb : bombs) {
            text += std::to_string(bomb.m_position.x) + "," + std::to_string(bomb.m_position.y) + " " +
                    std::to_string(bomb.m_timer) + "\n";
        }
        text += "ENDBOMBS\nMAP\n";
        for (const std::string& row : rows)
            text += row + "\n";
        return text + "ENDMAP\n";
    }
};

// One received chunk, with the byte after it that OnReceive may write.
class Chunk {
public:
    explicit Chunk(const std::string& text) : m_bytes(text.begin(), text.end()) { m_bytes.push_back('\0'); }
    void Deliver() { GameManager::GetInstance().OnReceive(m_bytes.data(), static_cast<int>(m_bytes.size() - 1)); }

private:
    std::vector<char> m_bytes;
};

void MapMessageUpdate(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const auto bombCount = static_cast<std::size_t>(state.range(1));
    const MapFixture map(side == 15 ? 15 : side, side == 15 ? 13 : side, bombCount, 1);
    if (!map.BombsFit(bombCount)) {
        state.SkipWithError("the bombs do not fit this map");
        return;
    }
    Chunk roundEnd("ENDOFROUND\n");
    Chunk message(map.Message());
    roundEnd.Deliver();
    message.Deliver();
    for (auto _ : state) {
        message.Deliver();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * map.width * map.height);
}

void MapMessageBuild(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const MapFixture map(side == 15 ? 15 : side, side == 15 ? 13 : side, 0, 1);
    Chunk roundEnd("ENDOFROUND\n");
    Chunk message(map.Message());
    for (auto _ : state) {
        roundEnd.Deliver();
        message.Deliver();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * map.width * map.height);
}

void MemcpyMapBytes(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    const MapFixture map(side == 15 ? 15 : side, side == 15 ? 13 : side, 0, 1);
    const std::string bytes = map.Bytes();
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * map.width * map.height);
}

// The analysis alone on a 1001 x 1001 grid. Each iteration puts back the
// tiles the previous one marked (the bombs' crosses), so every run sees the
// same untouched grid; that restore is part of the measured time.
void RunMarkBlastDanger(benchmark::State& state, const MapFixture& map) {
    BombManager manager;
    for (const Bomb& bomb : map.bombs)
        manager.AddBomb(bomb);
    std::vector<std::vector<char>> pristine(map.width, std::vector<char>(map.height));
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x)
            pristine[x][y] = map.rows[y][x];
    }
    std::vector<std::vector<char>> grid = pristine;
    for (auto _ : state) {
        manager.MarkBlastDanger(grid, map.width, map.height);
        benchmark::ClobberMemory();
        for (const Bomb& bomb : map.bombs) {
            const Vector2<int> c = bomb.m_position;
            for (int i = -2; i <= 2; ++i) {
                if (c.x + i >= 0 && c.x + i < map.width)
                    grid[c.x + i][c.y] = pristine[c.x + i][c.y];
                if (c.y + i >= 0 && c.y + i < map.height)
                    grid[c.x][c.y + i] = pristine[c.x][c.y + i];
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(map.bombs.size()));
}

void MarkBlastDangerScattered(benchmark::State& state) {
    const MapFixture map(1001, 1001, static_cast<std::size_t>(state.range(0)), 2);
    RunMarkBlastDanger(state, map);
}

// Every bomb in one chain: bombs two tiles apart along the open rows, the
// last one with the earliest timer, so the whole chain is lowered twice.
void MarkBlastDangerChain(benchmark::State& state) {
    MapFixture map(1001, 1001, 0, 3);
    const auto bombCount = static_cast<std::size_t>(state.range(0));
    for (int y = 1; y < map.height - 1 && map.bombs.size() < bombCount; y += 2) {
        for (int x = 1; x < map.width - 1 && map.bombs.size() < bombCount; x += 2) {
            map.bombs.push_back({{x, y}, 20});
        }
    }
    map.bombs.back().m_timer = 1;
    RunMarkBlastDanger(state, map);
}

// 10,000 bombs fit only the largest map.
BENCHMARK(MapMessageUpdate)
    ->Args({15, 0})
    ->Args({15, 100})
    ->Args({101, 0})
    ->Args({101, 100})
    ->Args({1001, 0})
    ->Args({1001, 100})
    ->Args({1001, 10000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MapMessageBuild)->Arg(15)->Arg(101)->Arg(1001)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyMapBytes)->Arg(15)->Arg(101)->Arg(1001)->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkBlastDangerScattered)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MarkBlastDangerChain)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
