#pragma once

#include <vector>

#include <Marten/Vector2.h>

/// One bomb of the latest bomb block.
struct Bomb {
    Vector2<int> m_position;
    /// Ticks until it explodes, as received.
    int m_timer = 0;
};

/// The latest bomb list and the blast analysis over it.
class BombManager {
public:
    using Grid = std::vector<std::vector<char>>;

    const std::vector<Bomb>& GetBombs() const { return m_bombs; }
    void AddBomb(const Bomb& bomb);
    void Clear();

    /// Writes into grid (grid[x][y]) the number of ticks until a blast reaches
    /// each tile (values below 32; the smallest wins), chain reactions
    /// included. Blasts reach two tiles in every direction and are not stopped
    /// by anything; only free floor and tiles already under a timer are
    /// marked. The bounds are those of the live map (GameManager's GetMap()),
    /// also for a copied grid; tiles beyond the grid's own size are never
    /// touched, and bombs outside the bounds are ignored. Defined with the
    /// game manager, so the world model never depends on it.
    void MarkBlastDanger(Grid& grid) const;
    /// The same with explicit bounds (width columns, height rows).
    void MarkBlastDanger(Grid& grid, int width, int height) const;

private:
    struct ChainContext;

    /// Lowers to timer every bomb tile that a blast of timer at position sets
    /// off, depth first in bomb-list order, and goes on from each of them.
    void PropagateChainReaction(ChainContext& context, const Vector2<int>& position, int timer) const;

    std::vector<Bomb> m_bombs;
};
