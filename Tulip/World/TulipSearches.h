#pragma once

#include <Marten/AStarSearch.h>
#include <Marten/AdjacencyGraph.h>
#include <Marten/DijkstraSearch.h>
#include <Marten/GraphEdge.h>

#include "World/TileSearchRules.h"
#include "World/TulipNode.h"

/// The bot's navigation graph: one node per tile, undirected unit edges
/// between side-by-side non-wall tiles.
using TulipGraph = Marten::AdjacencyGraph<TulipNode, Marten::GraphEdge>;
/// Shortest path between two tiles under the bot's tile rules.
using TulipAStarSearch = Marten::AStarSearch<TulipGraph, TileSearchRules>;
/// Nearest destructible block under the bot's tile rules.
using TulipDijkstraSearch = Marten::DijkstraSearch<TulipGraph, TileSearchRules>;
