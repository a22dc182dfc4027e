// An outside program that finds the installed marten and runs one search.
#include <Marten/AStarSearch.h>
#include <Marten/AdjacencyGraph.h>
#include <Marten/GraphEdge.h>
#include <Marten/NavGraphNode.h>
#include <Marten/Vector2.h>

#include <list>

// The search asks this type whether a node may be entered; the second argument is the arrival
// cost, which is ignored here.
struct OpenRules {
    static bool IsPassable(const Marten::NavGraphNode<Vector2<int>>&, int) { return true; }
};

int main() {
    Marten::AdjacencyGraph<Marten::NavGraphNode<Vector2<int>>, Marten::GraphEdge> graph(false);
    for (int x = 0; x < 3; ++x) {
        graph.AddNode(Marten::NavGraphNode<Vector2<int>>(x, Vector2<int>(x, 0)));
    }
    graph.AddEdge(Marten::GraphEdge(0, 1, 1));
    graph.AddEdge(Marten::GraphEdge(1, 2, 1));

    std::list<int> path;
    Marten::AStarSearch<decltype(graph), OpenRules>(graph, 0, 2).GetPath(path);
    // Exit status 0 requires the exact path, so a program that builds but finds a wrong route
    // still fails.
    return path == std::list<int>{0, 1, 2} ? 0 : 1;
}
