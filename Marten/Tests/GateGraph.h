#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "Marten/AdjacencyGraph.h"
#include "Marten/GraphEdge.h"
#include "Marten/IndexedPriorityQueue.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"

// A search-test node whose rule is a window of arrival costs: entered only at
// a cost from m_opensAt to m_closesAfter. A door that opens late has a high
// m_opensAt; the bot's own rules only ever close nodes, so they leave
// m_opensAt at 0.
struct GateNode : Marten::NavGraphNode<Vector2<int>> {
    GateNode(int index, Vector2<int> position, int opensAt = 0, int closesAfter = INT_MAX, bool goal = false)
        : NavGraphNode(index, position), m_opensAt(opensAt), m_closesAfter(closesAfter), m_goal(goal) {}
    int m_opensAt;
    int m_closesAfter;
    bool m_goal;
};

using GateGraph = Marten::AdjacencyGraph<GateNode, Marten::GraphEdge>;

struct GateRules {
    static bool IsPassable(const GateNode& node, int arrivalCost) {
        return arrivalCost >= node.m_opensAt && arrivalCost <= node.m_closesAfter;
    }
    static bool IsTarget(const GateNode& node) { return node.m_goal; }
};

inline GateGraph BuildGateGraph(bool digraph, const std::vector<GateNode>& nodes,
                                const std::vector<Marten::GraphEdge>& edges) {
    GateGraph graph(digraph);
    for (const GateNode& node : nodes) {
        graph.AddNode(node);
    }
    for (const Marten::GraphEdge& edge : edges) {
        graph.AddEdge(edge);
    }
    return graph;
}

inline int ManhattanDistance(const Vector2<int>& a, const Vector2<int>& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

enum class GateKind { CLOSING_ONLY, OPENING_TOO };

// A seeded random graph of 2 to 10 nodes on a 5 x 5 patch, directed or not,
// with every edge costing at least the Manhattan distance between its ends
// (what the A* heuristic needs) and up to 4 more. About a fifth of the nodes
// are goals. With CLOSING_ONLY a node is closed for good from some cost on (or
// from the start); with OPENING_TOO a node may also open only from some cost.
inline GateGraph RandomGateGraph(unsigned seed, GateKind kind) {
    std::mt19937 random(seed);
    auto uniform = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto chance = [&uniform](int percent) {
        return uniform(1, 100) <= percent;
    };
    const int count = uniform(2, 10);
    std::vector<GateNode> nodes;
    for (int i = 0; i < count; ++i) {
        const int opensAt = kind == GateKind::OPENING_TOO && chance(40) ? uniform(1, 12) : 0;
        const int closesAfter = chance(30) ? uniform(-1, 15) : INT_MAX;
        nodes.emplace_back(i, Vector2<int>(uniform(0, 4), uniform(0, 4)), opensAt, closesAfter, chance(20));
    }
    const bool digraph = chance(70);
    std::vector<Marten::GraphEdge> edges;
    for (int from = 0; from < count; ++from) {
        for (int to = 0; to < count; ++to) {
            if (from != to && chance(35)) {
                const int distance = ManhattanDistance(nodes[static_cast<std::size_t>(from)].GetPosition(),
                                                       nodes[static_cast<std::size_t>(to)].GetPosition());
                edges.emplace_back(from, to, std::max(1, distance) + uniform(0, 4));
            }
        }
    }
    return BuildGateGraph(digraph, nodes, edges);
}

// The searches as they stood before the source's second queue entry stopped
// being expanded, written out plainly: A* when target is a node index, the
// Dijkstra search for the nearest goal when it is -1. Paths found under rules
// that only close nodes must not differ from these, node for node.
inline std::list<int> PreviousSearchPath(const GateGraph& graph, int source, int target) {
    const bool aStar = target >= 0;
    const auto size = static_cast<std::size_t>(graph.NumNodes());
    std::vector<int> costs(size, 0);
    std::vector<int> keys(size, 0);
    std::vector<const Marten::GraphEdge*> pathTree(size, nullptr);
    std::vector<const Marten::GraphEdge*> frontier(size, nullptr);
    auto heuristic = [&](int index) {
        return aStar ? ManhattanDistance(graph.GetNode(index).GetPosition(), graph.GetNode(target).GetPosition()) : 0;
    };
    Marten::IndexedPriorityQueue queue(keys, graph.NumNodes());
    queue.Insert(source);
    int found = -1;
    while (found < 0 && !queue.IsEmpty()) {
        const int next = queue.PopMin();
        const auto at = static_cast<std::size_t>(next);
        pathTree[at] = frontier[at];
        if (aStar ? next == target : GateRules::IsTarget(graph.GetNode(next))) {
            found = next;
            continue;
        }
        for (const Marten::GraphEdge& edge : graph.GetEdgeList(next)) {
            const int cost = costs[at] + edge.GetCost();
            const auto to = static_cast<std::size_t>(edge.GetTo());
            if (!GateRules::IsPassable(graph.GetNode(edge.GetTo()), cost)) {
                continue;
            }
            if (frontier[to] == nullptr) {
                costs[to] = cost;
                keys[to] = cost + heuristic(edge.GetTo());
                queue.Insert(edge.GetTo());
                frontier[to] = &edge;
            } else if (cost < costs[to] && pathTree[to] == nullptr) {
                costs[to] = cost;
                keys[to] = cost + heuristic(edge.GetTo());
                queue.DecreaseKey(edge.GetTo());
                frontier[to] = &edge;
            }
        }
    }
    std::list<int> path;
    if (found < 0 || (aStar && pathTree[static_cast<std::size_t>(found)] == nullptr)) {
        return path;
    }
    int node = found;
    path.push_front(node);
    while (node != source && pathTree[static_cast<std::size_t>(node)] != nullptr) {
        node = pathTree[static_cast<std::size_t>(node)]->GetFrom();
        path.push_front(node);
    }
    return path;
}

// Empty when path is a chain of the graph's edges from source whose every
// node after the source admits the cost at which the chain enters it;
// otherwise what is wrong with it.
inline std::string PathFault(const GateGraph& graph, int source, const std::list<int>& path) {
    if (path.empty()) {
        return {};
    }
    if (path.front() != source) {
        return "does not start at the source";
    }
    int cost = 0;
    int from = source;
    for (auto it = std::next(path.begin()); it != path.end(); ++it) {
        const Marten::GraphEdge* step = nullptr;
        for (const Marten::GraphEdge& edge : graph.GetEdgeList(from)) {
            if (edge.GetTo() == *it) {
                step = &edge;
            }
        }
        if (step == nullptr) {
            return "has no edge " + std::to_string(from) + "->" + std::to_string(*it);
        }
        cost += step->GetCost();
        if (!GateRules::IsPassable(graph.GetNode(*it), cost)) {
            return "enters node " + std::to_string(*it) + " at cost " + std::to_string(cost) + ", which it refuses";
        }
        from = *it;
    }
    return {};
}
