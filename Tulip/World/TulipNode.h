#pragma once

#include <Marten/NavGraphNode.h>
#include <Marten/Vector2.h>

/// A navigation-graph node of the bot: one per map tile, carrying the tile's
/// byte so the searches can judge it without the grid.
class TulipNode : public Marten::NavGraphNode<Vector2<int>> {
public:
    /// Node index, tile position (x column, y row) and tile byte.
    TulipNode(int index, const Vector2<int>& position, char tile)
        : Marten::NavGraphNode<Vector2<int>>(index, position), m_tile(tile) {}

    /// The tile byte; the map keeps it equal to the grid after every update.
    char m_tile;
};
