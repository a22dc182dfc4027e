#include "BombManager.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "GameManager.h"

namespace {

// Tile values below this are blast timers; the server's map characters are
// all printable and so never below it.
constexpr int kThreatLimit = 32;
// A blast reaches this many tiles in each of the four directions.
constexpr int kBlastReach = 2;

int TileValue(char tile) { return static_cast<signed char>(tile); }

bool IsMarkable(char tile) { return tile == '.' || tile == ' ' || TileValue(tile) < kThreatLimit; }

// Timers are compared with tile bytes and stored in them, so they are taken
// within a signed byte's range: a timer that wrapped around when stored
// could compare below its own tile forever and never end the chain.
int TileTimer(int timer) {
    return std::clamp(timer, static_cast<int>(std::numeric_limits<signed char>::min()),
                      static_cast<int>(std::numeric_limits<signed char>::max()));
}

}  // namespace

// The bombs of the analysis are looked up by tile through an index built
// once per call, so each chain step asks for its at most eight neighbour
// tiles instead of walking the whole bomb list.
struct BombManager::ChainContext {
    // A tile within the chain's reach that holds a bomb, with the list
    // position of its first bomb, which decides when the tile is reached.
    struct Neighbour {
        int bombIndex;
        Vector2<int> position;
    };

    // One pending chain step: the tile it starts from and the neighbours it
    // still has to try, in the order they are tried.
    struct Frame {
        Neighbour neighbours[4 * kBlastReach];
        int count = 0;
        int next = 0;
    };

    Grid& grid;
    int width;
    int height;
    // (tile key, list position of the first bomb on that tile), sorted by key.
    std::vector<std::pair<std::int64_t, int>> firstBombOnTile;
    std::vector<Frame> stack;

    std::int64_t Key(int x, int y) const { return static_cast<std::int64_t>(x) * height + y; }

    bool Contains(const Vector2<int>& position) const {
        return position.x >= 0 && position.x < width && position.y >= 0 && position.y < height;
    }

    int FirstBombAt(int x, int y) const {
        const std::int64_t key = Key(x, y);
        const auto found = std::lower_bound(firstBombOnTile.begin(), firstBombOnTile.end(),
                                            std::make_pair(key, std::numeric_limits<int>::min()));
        return found != firstBombOnTile.end() && found->first == key ? found->second : -1;
    }

    void AddIfBomb(Frame& frame, int x, int y) const {
        const int bombIndex = FirstBombAt(x, y);
        if (bombIndex < 0) {
            return;
        }
        // Insertion by list position: a step tries its neighbours in the
        // order of their bombs in the list.
        int slot = frame.count++;
        while (slot > 0 && frame.neighbours[slot - 1].bombIndex > bombIndex) {
            frame.neighbours[slot] = frame.neighbours[slot - 1];
            --slot;
        }
        frame.neighbours[slot] = Neighbour{bombIndex, Vector2<int>(x, y)};
    }

    void Push(const Vector2<int>& position) {
        Frame frame;
        for (int i = -kBlastReach; i <= kBlastReach; ++i) {
            const int x = position.x + i;
            if (i != 0 && x >= 0 && x < width) {
                AddIfBomb(frame, x, position.y);
            }
        }
        for (int i = -kBlastReach; i <= kBlastReach; ++i) {
            const int y = position.y + i;
            if (i != 0 && y >= 0 && y < height) {
                AddIfBomb(frame, position.x, y);
            }
        }
        stack.push_back(frame);
    }
};

void BombManager::AddBomb(const Bomb& bomb) { m_bombs.push_back(bomb); }

void BombManager::Clear() { m_bombs.clear(); }

void BombManager::MarkBlastDanger(Grid& grid) const {
    const GameMap& map = GameManager::GetInstance().GetMap();
    MarkBlastDanger(grid, map.GetWidth(), map.GetHeight());
}

void BombManager::MarkBlastDanger(Grid& grid, int width, int height) const {
    if (m_bombs.empty()) {
        return;
    }
    // Never reach past the grid itself, whatever bounds were given.
    width = std::min(width, static_cast<int>(std::min<std::size_t>(grid.size(), std::numeric_limits<int>::max())));
    for (int x = 0; x < width; ++x) {
        height = std::min(height, static_cast<int>(std::min<std::size_t>(grid[static_cast<std::size_t>(x)].size(),
                                                                          std::numeric_limits<int>::max())));
    }
    if (width <= 0 || height <= 0) {
        return;
    }

    ChainContext context{grid, width, height, {}, {}};
    std::vector<const Bomb*> bombs;
    bombs.reserve(m_bombs.size());
    for (const Bomb& bomb : m_bombs) {
        if (context.Contains(bomb.m_position)) {
            context.firstBombOnTile.emplace_back(context.Key(bomb.m_position.x, bomb.m_position.y),
                                                 static_cast<int>(bombs.size()));
            bombs.push_back(&bomb);
        }
    }
    std::sort(context.firstBombOnTile.begin(), context.firstBombOnTile.end());
    context.firstBombOnTile.erase(
        std::unique(context.firstBombOnTile.begin(), context.firstBombOnTile.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first; }),
        context.firstBombOnTile.end());

    auto tile = [&grid](const Vector2<int>& position) -> char& {
        return grid[static_cast<std::size_t>(position.x)][static_cast<std::size_t>(position.y)];
    };

    for (const Bomb* bomb : bombs) {
        if (bomb->m_timer < kThreatLimit) {
            tile(bomb->m_position) = static_cast<char>(TileTimer(bomb->m_timer));
        }
    }
    // Each chain starts from the timer as received, not from the tile value
    // that an earlier chain may have lowered.
    for (const Bomb* bomb : bombs) {
        PropagateChainReaction(context, bomb->m_position, TileTimer(bomb->m_timer));
    }
    for (const Bomb* bomb : bombs) {
        const Vector2<int> centre = bomb->m_position;
        const int value = TileValue(tile(centre));
        // Nothing stops a blast: tiles that are not markable keep their byte,
        // but the tiles behind them are still reached.
        auto mark = [&](int x, int y) {
            char& target = tile(Vector2<int>(x, y));
            if (IsMarkable(target) && value < TileValue(target)) {
                target = static_cast<char>(value);
            }
        };
        for (int x = std::max(0, centre.x - kBlastReach); x <= std::min(width - 1, centre.x + kBlastReach); ++x) {
            mark(x, centre.y);
        }
        for (int y = std::max(0, centre.y - kBlastReach); y <= std::min(height - 1, centre.y + kBlastReach); ++y) {
            mark(centre.x, y);
        }
    }
}

// Depth first, with an explicit stack so a long chain cannot exhaust the
// call stack. Every step strictly lowers one tile, so the walk ends.
void BombManager::PropagateChainReaction(ChainContext& context, const Vector2<int>& position, int timer) const {
    context.stack.clear();
    context.Push(position);
    while (!context.stack.empty()) {
        ChainContext::Frame& frame = context.stack.back();
        if (frame.next == frame.count) {
            context.stack.pop_back();
            continue;
        }
        const Vector2<int> next = frame.neighbours[frame.next++].position;
        char& target = context.grid[static_cast<std::size_t>(next.x)][static_cast<std::size_t>(next.y)];
        if (timer < TileValue(target)) {
            target = static_cast<char>(timer);
            context.Push(next);
        }
    }
}
