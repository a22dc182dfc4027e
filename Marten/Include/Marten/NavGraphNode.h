#pragma once

#include "Marten/GraphNode.h"

#include <utility>

namespace Marten {

/// A graph node with a position; the searches' heuristic reads the position.
/// With T = Vector2<int>, x is the column and y the row of a tile.
template <class T>
class NavGraphNode : public GraphNode {
public:
    NavGraphNode(int index, T position) : GraphNode(index), m_position(std::move(position)) {}

    const T& GetPosition() const { return m_position; }
    void SetPosition(T position) { m_position = std::move(position); }

protected:
    T m_position;
};

}  // namespace Marten
