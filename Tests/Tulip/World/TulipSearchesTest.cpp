#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "Tulip/World/TileNode.h"

namespace {

using Path = std::list<int>;

constexpr int kUnreached = -1;

// A random map: walls, blocks, bombs, players, floor and blast timers
// (including negative bytes), 2 to 8 tiles a side.
std::vector<std::string> RandomRows(std::mt19937& random) {
    const int width = 2 + static_cast<int>(random() % 7);
    const int height = 2 + static_cast<int>(random() % 7);
    std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
    for (std::string& row : rows) {
        for (char& tile : row) {
            const int roll = static_cast<int>(random() % 100);
            if (roll < 15) {
                tile = '+';
            } else if (roll < 27) {
                tile = '#';
            } else if (roll < 31) {
                tile = 'B';
            } else if (roll < 35) {
                tile = 'P';
            } else if (roll < 55) {
                tile = static_cast<char>(static_cast<int>(random() % 12) - 2);
            } else if (roll < 60) {
                tile = ' ';
            }
        }
    }
    return rows;
}

// The cheapest arrival cost at every tile, by a breadth-first search over the
// text itself: side-by-side non-wall tiles, entered when the tile rule admits
// the arrival cost. Arriving earlier never hurts, so the first arrival is the
// cheapest admitted one.
std::vector<int> ReferenceCosts(const std::vector<std::string>& rows, int source) {
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    auto tile = [&](int index) {
        return rows[static_cast<std::size_t>(index / width)][static_cast<std::size_t>(index % width)];
    };
    auto admits = [](char byte, int cost) {
        const int b = static_cast<signed char>(byte);
        return b >= 32 ? (b != 'B' && b != 'P') : b - cost > 1;
    };
    std::vector<int> cost(static_cast<std::size_t>(width * height), kUnreached);
    cost[static_cast<std::size_t>(source)] = 0;
    std::deque<int> open{source};
    while (!open.empty()) {
        const int here = open.front();
        open.pop_front();
        if (tile(here) == '+') {
            continue;
        }
        const int x = here % width;
        const int y = here / width;
        const int neighbours[4][2] = {{x - 1, y}, {x, y - 1}, {x + 1, y}, {x, y + 1}};
        for (const auto& n : neighbours) {
            if (n[0] < 0 || n[0] >= width || n[1] < 0 || n[1] >= height) {
                continue;
            }
            const int there = n[1] * width + n[0];
            const int arrival = cost[static_cast<std::size_t>(here)] + 1;
            if (tile(there) != '+' && cost[static_cast<std::size_t>(there)] == kUnreached && there != source &&
                admits(tile(there), arrival)) {
                cost[static_cast<std::size_t>(there)] = arrival;
                open.push_back(there);
            }
        }
    }
    return cost;
}

// Checks that path is a walk along graph edges from its first node, each
// later node admitted at the step it is reached.
void ExpectWalkable(const TileGraph& graph, const Path& path) {
    int step = 0;
    int previous = -1;
    for (int node : path) {
        if (step > 0) {
            bool linked = false;
            for (const auto& edge : graph.GetEdgeList(previous)) {
                linked = linked || edge.GetTo() == node;
            }
            EXPECT_TRUE(linked) << previous << " -> " << node;
            EXPECT_TRUE(TileSearchRules::IsPassable(graph.GetNode(node), step)) << "node " << node;
        }
        previous = node;
        ++step;
    }
}

// On seeded random maps, A* and Dijkstra agree with each other and with a
// breadth-first reference on path costs, and their paths are walkable.
TEST(TileSearchAgreementTest, SearchesAgreeOnPathCostsOverRandomMaps) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<std::string> rows = RandomRows(random);
        const TileGraph graph = BuildTileGraph(rows);
        const int source = static_cast<int>(random() % static_cast<unsigned>(graph.NumNodes()));
        const std::vector<int> cost = ReferenceCosts(rows, source);
        SCOPED_TRACE("round " + std::to_string(round) + ", source " + std::to_string(source));

        // Dijkstra: the cheapest reachable block, and no block before it.
        int nearestBlock = kUnreached;
        for (int i = 0; i < graph.NumNodes(); ++i) {
            const int c = cost[static_cast<std::size_t>(i)];
            if (graph.GetNode(i).m_tile == '#' && c != kUnreached && (nearestBlock == kUnreached || c < nearestBlock)) {
                nearestBlock = c;
            }
        }
        const Path toBlock = TileDijkstra(graph, source).GetPath();
        if (nearestBlock == kUnreached) {
            EXPECT_TRUE(toBlock.empty());
        } else {
            ASSERT_FALSE(toBlock.empty());
            EXPECT_EQ(toBlock.front(), source);
            EXPECT_EQ(static_cast<int>(toBlock.size()) - 1, nearestBlock);
            EXPECT_EQ(graph.GetNode(toBlock.back()).m_tile, '#');
            for (auto it = toBlock.begin(); it != std::prev(toBlock.end()); ++it) {
                EXPECT_NE(graph.GetNode(*it).m_tile, '#') << "block " << *it << " crossed";
            }
            ExpectWalkable(graph, toBlock);

            // A* to the block Dijkstra chose costs the same.
            Path aStar;
            TileAStar(graph, source, toBlock.back()).GetPath(aStar);
            EXPECT_EQ(aStar.empty() ? 0 : static_cast<int>(aStar.size()) - 1, nearestBlock);
        }

        // A* to a random target: the reference cost, or empty.
        const int target = static_cast<int>(random() % static_cast<unsigned>(graph.NumNodes()));
        Path path;
        TileAStar(graph, source, target).GetPath(path);
        const int expected = target == source ? kUnreached : cost[static_cast<std::size_t>(target)];
        if (expected == kUnreached) {
            EXPECT_TRUE(path.empty());
        } else {
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), source);
            EXPECT_EQ(path.back(), target);
            EXPECT_EQ(static_cast<int>(path.size()) - 1, expected);
            ExpectWalkable(graph, path);
        }
    }
}

}  // namespace
