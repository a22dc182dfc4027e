#pragma once

#include <string>
#include <vector>

#include "Support/GridGraph.h"
#include "Marten/AStarSearch.h"
#include "Marten/AdjacencyGraph.h"
#include "Marten/DijkstraSearch.h"
#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"
#include "World/TileSearchRules.h"

// A node with a tile byte, standing in for the bot's own node type.
struct TileNode : Marten::NavGraphNode<Vector2<int>> {
    TileNode(int index, Vector2<int> position, char tile) : NavGraphNode(index, position), m_tile(tile) {}
    char m_tile;
};

using TileGraph = Marten::AdjacencyGraph<TileNode, Marten::GraphEdge>;
using TileAStar = Marten::AStarSearch<TileGraph, TileSearchRules>;
using TileDijkstra = Marten::DijkstraSearch<TileGraph, TileSearchRules>;

// Rows hold tile bytes as they are; '+' tiles get no edges.
inline TileGraph BuildTileGraph(const std::vector<std::string>& rows) {
    return BuildGridGraph<TileNode>(
        rows, [](int index, Vector2<int> position, char tile) { return TileNode(index, position, tile); });
}
