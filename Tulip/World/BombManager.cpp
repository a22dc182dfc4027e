#include "World/BombManager.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace {

// Tile values below this are blast timers; the server's map characters are
// all printable and so never below it.
constexpr int kThreatLimit = 32;
// A blast reaches this many tiles in each of the four directions.
constexpr int kBlastReach = 2;

int TileValue(char tile) {
    return static_cast<signed char>(tile);
}

bool IsMarkable(char tile) {
    return tile == '.' || tile == ' ' || TileValue(tile) < kThreatLimit;
}

// Timers are compared with tile bytes and stored in them, so they are taken
// within a signed byte's range: a timer that wrapped around when stored
// could compare below its own tile forever and never end the chain.
int TileTimer(int timer) {
    return std::clamp(timer, static_cast<int>(std::numeric_limits<signed char>::min()),
                      static_cast<int>(std::numeric_limits<signed char>::max()));
}

}  // namespace

// The bombs of the analysis are found by tile through an index built once
// per call: every bomb tile gets, once, the list of bomb tiles its blast
// reaches, so a chain step never walks the whole bomb list.
struct BombManager::ChainContext {
    // The bomb tiles one blast reaches, each named by the list position of
    // its first bomb (which decides when the tile is reached), in that order.
    struct Links {
        int targets[4 * kBlastReach];
        int count = 0;
    };

    // One pending chain step: the bomb whose tile it starts from and the
    // next of its links to try.
    struct Frame {
        int bomb;
        int next;
    };

    // One slot of the open-addressing table from a tile to the list
    // position of its first bomb; an empty slot has key -1.
    struct Slot {
        std::int64_t key = -1;
        int bomb = 0;
    };

    Grid& grid;
    int width;
    int height;
    // The bombs inside the bounds, in list order; "list position" below
    // means the position in this vector, which keeps the list's order.
    std::vector<const Bomb*> bombs;
    std::vector<Slot> table;
    int shift = 0;
    // Filled for the first bomb of every tile.
    std::vector<Links> links;
    std::vector<Frame> stack;

    ChainContext(Grid& tiles, int columns, int rows, const std::vector<Bomb>& allBombs)
        : grid(tiles), width(columns), height(rows) {
        bombs.reserve(allBombs.size());
        for (const Bomb& bomb : allBombs) {
            if (Contains(bomb.m_position)) {
                bombs.push_back(&bomb);
            }
        }
        // At most half full, so probe runs stay short.
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * bombs.size()));
        table.resize(size);
        shift = 64 - std::countr_zero(size);
        for (std::size_t i = 0; i < bombs.size(); ++i) {
            Insert(bombs[i]->m_position, static_cast<int>(i));
        }
        links.resize(bombs.size());
        for (std::size_t i = 0; i < bombs.size(); ++i) {
            if (FirstBombAt(bombs[i]->m_position) == static_cast<int>(i)) {
                Link(static_cast<int>(i));
            }
        }
    }

    bool Contains(const Vector2<int>& position) const {
        return position.x >= 0 && position.x < width && position.y >= 0 && position.y < height;
    }

    Vector2<int> PositionOf(int bomb) const { return bombs[static_cast<std::size_t>(bomb)]->m_position; }

    std::int64_t Key(const Vector2<int>& position) const {
        return static_cast<std::int64_t>(position.x) * height + position.y;
    }

    std::size_t Home(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift);
    }

    // Bombs are inserted in list order and a tile keeps its first one.
    void Insert(const Vector2<int>& position, int bomb) {
        const std::int64_t key = Key(position);
        const std::size_t mask = table.size() - 1;
        for (std::size_t slot = Home(key);; slot = (slot + 1) & mask) {
            if (table[slot].key == key) {
                return;
            }
            if (table[slot].key < 0) {
                table[slot] = Slot{key, bomb};
                return;
            }
        }
    }

    // The list position of the first bomb on the tile; -1 when it has none.
    int FirstBombAt(const Vector2<int>& position) const {
        const std::int64_t key = Key(position);
        const std::size_t mask = table.size() - 1;
        for (std::size_t slot = Home(key);; slot = (slot + 1) & mask) {
            if (table[slot].key == key) {
                return table[slot].bomb;
            }
            if (table[slot].key < 0) {
                return -1;
            }
        }
    }

    void AddLink(Links& tileLinks, const Vector2<int>& position) const {
        const int target = FirstBombAt(position);
        if (target < 0) {
            return;
        }
        int slot = tileLinks.count++;
        while (slot > 0 && tileLinks.targets[slot - 1] > target) {
            tileLinks.targets[slot] = tileLinks.targets[slot - 1];
            --slot;
        }
        tileLinks.targets[slot] = target;
    }

    // The row arm, then the column arm, without the tile itself.
    void Link(int bomb) {
        const Vector2<int> centre = PositionOf(bomb);
        Links& tileLinks = links[static_cast<std::size_t>(bomb)];
        for (int i = -kBlastReach; i <= kBlastReach; ++i) {
            if (i != 0 && centre.x + i >= 0 && centre.x + i < width) {
                AddLink(tileLinks, Vector2<int>(centre.x + i, centre.y));
            }
        }
        for (int i = -kBlastReach; i <= kBlastReach; ++i) {
            if (i != 0 && centre.y + i >= 0 && centre.y + i < height) {
                AddLink(tileLinks, Vector2<int>(centre.x, centre.y + i));
            }
        }
    }
};

void BombManager::AddBomb(const Bomb& bomb) {
    m_bombs.push_back(bomb);
}

void BombManager::Clear() {
    m_bombs.clear();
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

    ChainContext context(grid, width, height, m_bombs);
    const std::vector<const Bomb*>& bombs = context.bombs;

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
    const int start = context.FirstBombAt(position);
    if (start < 0) {
        return;
    }
    context.stack.clear();
    context.stack.push_back(ChainContext::Frame{start, 0});
    while (!context.stack.empty()) {
        ChainContext::Frame& frame = context.stack.back();
        const ChainContext::Links& links = context.links[static_cast<std::size_t>(frame.bomb)];
        if (frame.next == links.count) {
            context.stack.pop_back();
            continue;
        }
        const int target = links.targets[frame.next++];
        const Vector2<int> next = context.PositionOf(target);
        char& tile = context.grid[static_cast<std::size_t>(next.x)][static_cast<std::size_t>(next.y)];
        if (timer < TileValue(tile)) {
            tile = static_cast<char>(timer);
            context.stack.push_back(ChainContext::Frame{target, 0});
        }
    }
}
