#pragma once

#include <Marten/Goals.h>
#include <Marten/GraphEdge.h>
#include <Marten/Vector2.h>

/// Sends the one move command that takes the bot along an edge between two
/// side-by-side tiles, and is done at once; it does not wait for the server.
class TraverseEdgeGoal : public Marten::AtomicGoal {
public:
    /// position: the bot's own position, not owned; edge: from and to are node
    /// indices of the live map.
    TraverseEdgeGoal(const Vector2<int>* position, const Marten::GraphEdge& edge);

    /// Completes after sending "LEFT\n", "RIGHT\n", "DOWN\n" or "UP\n". Fails
    /// without sending when the destination tile holds the threat value 1,
    /// when the bot is not on the edge's start tile, or when either end is not
    /// a tile of the live map.
    void Activate() override;
    /// Activates when not active (so every call sends again); returns the status.
    int Process() override;

private:
    const Vector2<int>* m_position;
    Marten::GraphEdge m_edge;
};
