/*
 * Exercises AdjacencyGraph through its public calls: adding and overwriting nodes and edges,
 * reading edge lists, clearing, copying and moving. Small graphs come from MakeGraph, and EdgesOf
 * turns an edge list into plain pairs, so one comparison covers targets, costs and order. Fixtures
 * rebuild their graph for each test, which lets the rejection tests compare it with a known
 * starting state. The last tests use oversized edges and many nodes to check that stored edges
 * keep their addresses and that copies stand on their own.
 */
#include "Marten/AdjacencyGraph.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "Marten/GraphEdge.h"
#include "Marten/NavGraphNode.h"
#include "Marten/Vector2.h"

namespace {

using Marten::GraphEdge;

// The label is independent of the index, so a test can tell whether a node at a given index was
// replaced or kept.
struct LabelledNode : Marten::NavGraphNode<Vector2<int>> {
    LabelledNode(int index, int label) : NavGraphNode(index, Vector2<int>(index, 0)), m_label(label) {}
    int m_label;
};

using Graph = Marten::AdjacencyGraph<LabelledNode, GraphEdge>;
// (to, cost) of every edge of a list, in list order.
using Edges = std::vector<std::pair<int, int>>;

// Checks along the way that each edge starts at the node whose list holds it. A mirrored edge
// therefore has to be stored with its ends swapped, not as a plain copy.
Edges EdgesOf(const Graph& graph, int index) {
    Edges edges;
    for (const GraphEdge& edge : graph.GetEdgeList(index)) {
        EXPECT_EQ(edge.GetFrom(), index);
        edges.emplace_back(edge.GetTo(), edge.GetCost());
    }
    return edges;
}

// Adds nodes in ascending order because AddNode takes only a stored index or the next free one.
// Labels start at 100, so node 2 carries 102 and a label cannot be mistaken for an index.
Graph MakeGraph(bool digraph, int nodes) {
    Graph graph(digraph);
    for (int i = 0; i < nodes; ++i) {
        graph.AddNode(LabelledNode(i, 100 + i));
    }
    return graph;
}

TEST(GraphEdgeTest, DefaultGoesFromZeroToZeroWithCostOne) {
    const GraphEdge edge;
    EXPECT_EQ(edge.GetFrom(), 0);
    EXPECT_EQ(edge.GetTo(), 0);
    EXPECT_EQ(edge.GetCost(), 1);
}

TEST(AdjacencyGraphTest, UndirectedEdgeIsMirroredWithItsCost) {
    Graph graph = MakeGraph(false, 3);
    EXPECT_TRUE(graph.AddEdge(GraphEdge(0, 2, 4)));
    EXPECT_EQ(EdgesOf(graph, 0), (Edges{{2, 4}}));
    EXPECT_EQ(EdgesOf(graph, 2), (Edges{{0, 4}}));
    EXPECT_TRUE(EdgesOf(graph, 1).empty());
}

TEST(AdjacencyGraphTest, DirectedEdgeLeavesTheOtherEndUnchanged) {
    Graph graph = MakeGraph(true, 2);
    graph.AddEdge(GraphEdge(0, 1, 1));
    EXPECT_EQ(EdgesOf(graph, 0), (Edges{{1, 1}}));
    EXPECT_TRUE(EdgesOf(graph, 1).empty());
    EXPECT_TRUE(graph.IsDigraph());
}

// The searches' tie-breaks depend on list order, so a replaced edge must keep
// its place in both lists.
class EdgeReplacementTest : public ::testing::Test {
protected:
    // Leaves node 0 with edges to 1 and 2, and node 1 with edges to 0 and 3. The last call names
    // the edge 1-3 from its other end, so it replaces that edge instead of adding a second one.
    void SetUp() override {
        graph.AddEdge(GraphEdge(0, 1, 1));
        graph.AddEdge(GraphEdge(0, 2, 1));
        graph.AddEdge(GraphEdge(1, 3, 1));
        graph.AddEdge(GraphEdge(3, 1, 1));
    }
    Graph graph = MakeGraph(false, 4);
};

TEST_F(EdgeReplacementTest, SameDirectionReplacesInPlaceAndMirrorsTheCost) {
    graph.AddEdge(GraphEdge(0, 1, 5));
    EXPECT_EQ(EdgesOf(graph, 0), (Edges{{1, 5}, {2, 1}}));
    EXPECT_EQ(EdgesOf(graph, 1), (Edges{{0, 5}, {3, 1}}));
}

// Replacing 0-1 from node 1's side must change the cost from 1 to 3 in both lists while each entry
// stays first. Node 3's list shows that neighbouring edges are left alone.
TEST_F(EdgeReplacementTest, ReverseDirectionReplacesBothInPlace) {
    graph.AddEdge(GraphEdge(1, 0, 3));
    EXPECT_EQ(EdgesOf(graph, 0), (Edges{{1, 3}, {2, 1}}));
    EXPECT_EQ(EdgesOf(graph, 1), (Edges{{0, 3}, {3, 1}}));
    EXPECT_EQ(EdgesOf(graph, 3), (Edges{{1, 1}}));
}

TEST(AdjacencyGraphTest, DirectedReplacementKeepsPlace) {
    Graph graph = MakeGraph(true, 3);
    graph.AddEdge(GraphEdge(0, 1, 1));
    graph.AddEdge(GraphEdge(0, 2, 1));
    graph.AddEdge(GraphEdge(0, 1, 7));
    EXPECT_EQ(EdgesOf(graph, 0), (Edges{{1, 7}, {2, 1}}));
}

// Both ends share one list here, so mirroring the edge as usual would enter it twice.
TEST(AdjacencyGraphTest, UndirectedSelfLoopIsStoredOnce) {
    Graph graph = MakeGraph(false, 2);
    graph.AddEdge(GraphEdge(1, 1, 2));
    EXPECT_EQ(EdgesOf(graph, 1), (Edges{{1, 2}}));
    EXPECT_TRUE(EdgesOf(graph, 0).empty());
}

TEST(AdjacencyGraphTest, OverwritingANodeKeepsItsEdgesAndTheCount) {
    Graph graph = MakeGraph(false, 3);
    graph.AddEdge(GraphEdge(1, 2, 1));

    EXPECT_TRUE(graph.AddNode(LabelledNode(1, 7)));

    EXPECT_EQ(graph.NumNodes(), 3);
    EXPECT_EQ(graph.GetNode(1).m_label, 7);
    EXPECT_EQ(graph.GetNode(2).m_label, 102);
    EXPECT_EQ(EdgesOf(graph, 1), (Edges{{2, 1}}));
}

TEST(AdjacencyGraphTest, NodesAreWritableInPlace) {
    Graph graph = MakeGraph(false, 2);
    graph.GetNode(1).m_label = 9;
    // The const reference selects the const overload of GetNode, which must see the value written
    // through the other one.
    const Graph& view = graph;
    EXPECT_EQ(view.GetNode(1).m_label, 9);
    EXPECT_EQ(view.GetNode(1).GetIndex(), 1);
}

TEST(AdjacencyGraphTest, ClearResetsIndicesButNotTheKind) {
    Graph graph = MakeGraph(false, 3);
    graph.AddEdge(GraphEdge(0, 1, 1));

    graph.Clear();

    EXPECT_EQ(graph.NumNodes(), 0);
    EXPECT_FALSE(graph.IsDigraph());
    EXPECT_TRUE(EdgesOf(graph, 0).empty());
    // After Clear the next free index is 0 again, so index 1 is refused until node 0 exists.
    EXPECT_FALSE(graph.AddNode(LabelledNode(1, 0)));
    EXPECT_TRUE(graph.AddNode(LabelledNode(0, 5)));
    EXPECT_EQ(graph.NumNodes(), 1);
    EXPECT_EQ(graph.GetNode(0).m_label, 5);
    EXPECT_TRUE(EdgesOf(graph, 0).empty());
}

class GraphWithOneEdge : public ::testing::Test {
protected:
    void SetUp() override { graph.AddEdge(GraphEdge(0, 1, 1)); }
    // Compares the whole graph with what SetUp built, so a rejected call that changed only one of
    // the two lists would still be caught.
    void ExpectUnchanged() {
        EXPECT_EQ(graph.NumNodes(), 3);
        EXPECT_EQ(EdgesOf(graph, 0), (Edges{{1, 1}}));
        EXPECT_EQ(EdgesOf(graph, 1), (Edges{{0, 1}}));
        EXPECT_TRUE(EdgesOf(graph, 2).empty());
    }
    Graph graph = MakeGraph(false, 3);
};

class BadIndexTest : public GraphWithOneEdge, public ::testing::WithParamInterface<int> {};

TEST_P(BadIndexTest, EdgeWithABadEndIsRejected) {
    EXPECT_FALSE(graph.AddEdge(GraphEdge(0, GetParam(), 1)));
    // The bad end is now the source, and the good end is node 2, whose list must stay empty.
    EXPECT_FALSE(graph.AddEdge(GraphEdge(GetParam(), 2, 1)));
    ExpectUnchanged();
}

TEST_P(BadIndexTest, EdgeListOfABadIndexIsEmpty) {
    EXPECT_TRUE(graph.GetEdgeList(GetParam()).empty());
}

TEST_P(BadIndexTest, GetNodeThrows) {
    EXPECT_THROW(graph.GetNode(GetParam()), std::out_of_range);
    const Graph& view = graph;
    EXPECT_THROW(view.GetNode(GetParam()), std::out_of_range);
}

// With three nodes, 3 is the first index past the end, and 1 << 30 would demand enormous storage
// if it were used before being checked.
INSTANTIATE_TEST_SUITE_P(OutsideTheNodes, BadIndexTest, ::testing::Values(-1, 3, 4, 1 << 30));

TEST_F(GraphWithOneEdge, NodeThatIsNeitherStoredNorNextIsRejected) {
    // Index 3 is left out because it is the next free one and would be accepted.
    for (int index : {-1, 4, 1 << 30}) {
        EXPECT_FALSE(graph.AddNode(LabelledNode(index, 0))) << index;
    }
    ExpectUnchanged();
}

// Code written from the documented type binds the plain list.
TEST(AdjacencyGraphTest, EdgeListIsAStandardListOfTheEdgeType) {
    static_assert(std::is_same_v<Graph::EdgeList, std::list<GraphEdge>>);
    Graph graph = MakeGraph(false, 3);
    graph.AddEdge(GraphEdge(0, 2, 4));
    graph.AddEdge(GraphEdge(0, 1, 5));
    const std::list<GraphEdge>& edges = graph.GetEdgeList(0);
    std::list<GraphEdge> copy = edges;
    ASSERT_EQ(copy.size(), 2U);
    EXPECT_EQ(copy.front().GetTo(), 2);
    EXPECT_EQ(copy.back().GetTo(), 1);
}

// A moved-from graph is empty and usable, not one that still counts the
// nodes it gave away.
TEST(AdjacencyGraphTest, MovedFromGraphIsEmptyAndUsable) {
    Graph constructedFrom = MakeGraph(false, 3);
    constructedFrom.AddEdge(GraphEdge(0, 1, 1));
    // Copied before the move below, so that move construction and move assignment each get a full
    // source of their own.
    Graph assignedFrom = constructedFrom;
    const Graph constructed(std::move(constructedFrom));
    // Starts as a directed graph with one node, so the checks at the end show that assignment
    // replaces the kind as well as the contents.
    Graph assigned = MakeGraph(true, 1);
    assigned = std::move(assignedFrom);
    for (Graph* moved : {&constructedFrom, &assignedFrom}) {
        EXPECT_EQ(moved->NumNodes(), 0);
        EXPECT_THROW(moved->GetNode(0), std::out_of_range);
        EXPECT_TRUE(moved->GetEdgeList(0).empty());
        EXPECT_TRUE(moved->AddNode(LabelledNode(0, 7)));
        EXPECT_EQ(moved->NumNodes(), 1);
    }
    EXPECT_EQ(EdgesOf(constructed, 0), (Edges{{1, 1}}));
    EXPECT_EQ(EdgesOf(assigned, 0), (Edges{{1, 1}}));
    EXPECT_FALSE(assigned.IsDigraph());
}

}  // namespace

// Entries of every size, long lists and graphs copied, moved or rebuilt must
// all keep their edges, their order and their addresses.
struct BulkyEdge : GraphEdge {
    BulkyEdge() = default;
    // The payload repeats the target, so reading back its last byte shows whether the whole entry
    // was carried over.
    BulkyEdge(int from, int to, int cost) : GraphEdge(from, to, cost) { m_payload.fill(static_cast<char>(to)); }
    std::array<char, 40000> m_payload{};
};

TEST(AdjacencyGraphMemoryTest, LargeEntriesAndLongListsKeepValuesOrderAndAddresses) {
    Marten::AdjacencyGraph<LabelledNode, BulkyEdge> graph(true);
    // The second round starts from a graph that was moved from and then assigned 200 nodes, so
    // Clear and refilling are also tested on used storage.
    for (int round = 0; round < 2; ++round) {
        graph.Clear();
        for (int i = 0; i < 8; ++i) {
            graph.AddNode(LabelledNode(i, i));
        }
        // Descending targets make insertion order differ from sorted order.
        for (int to = 7; to >= 1; --to) {
            graph.AddEdge(BulkyEdge(0, to, to));
        }
        const BulkyEdge* first = &graph.GetEdgeList(0).front();
        // Growing from 8 to 200 nodes must not relocate edges that are already stored.
        for (int i = 8; i < 200; ++i) {
            graph.AddNode(LabelledNode(i, i));
        }
        EXPECT_EQ(first, &graph.GetEdgeList(0).front());
        // The copy has to come first, since the move on the next line empties the graph.
        const auto copy = graph;
        const auto moved = std::move(graph);
        for (const auto* kept : {&moved, &copy}) {
            std::vector<int> order;
            for (const BulkyEdge& edge : kept->GetEdgeList(0)) {
                order.push_back(edge.GetTo());
                EXPECT_EQ(edge.m_payload.back(), static_cast<char>(edge.GetTo()));
            }
            EXPECT_EQ(order, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
        }
        // Only the moved graph is held to the old address; the copy has edges of its own.
        EXPECT_EQ(first, &moved.GetEdgeList(0).front());
        graph = moved;
    }
}

TEST(AdjacencyGraphMemoryTest, CopiedEdgeListOutlivesItsGraph) {
    Graph::EdgeList kept;
    {
        Graph graph = MakeGraph(false, 3);
        graph.AddEdge(GraphEdge(0, 1, 4));
        graph.AddEdge(GraphEdge(0, 2, 5));
        // Assigns a copy, which is read only after the graph has been destroyed at the end of this
        // block.
        kept = graph.GetEdgeList(0);
    }
    Edges edges;
    for (const GraphEdge& edge : kept) {
        edges.emplace_back(edge.GetTo(), edge.GetCost());
    }
    EXPECT_EQ(edges, (Edges{{1, 4}, {2, 5}}));
}
