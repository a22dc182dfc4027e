// A first look at marten: a map drawn as text becomes a navigation graph, A*
// finds a path across it, and a composite goal walks the path one tile per
// update, the way a game agent would.
#include <Marten/AStarSearch.h>
#include <Marten/AdjacencyGraph.h>
#include <Marten/GraphEdge.h>
#include <Marten/Goals.h>
#include <Marten/NavGraphNode.h>
#include <Marten/Vector2.h>

#include <iostream>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        rows.push_back(row);
    }
    return rows;
}

// '#' is wall, S the start, G the goal.
const std::vector<std::string> kMap = SplitRows(R"(########
#S.....#
#.####.#
#.#..#G#
########)");

using Node = Marten::NavGraphNode<Vector2<int>>;
using Graph = Marten::AdjacencyGraph<Node, Marten::GraphEdge>;

// The search asks the rules whether a node may be entered; here every node
// of the graph is floor, since walls never become nodes with edges.
struct FloorRules {
    static bool IsPassable(const Node&, int) { return true; }
};

int Width() {
    return static_cast<int>(kMap.front().size());
}
int IndexOf(int x, int y) {
    return y * Width() + x;
}
bool IsFloor(int x, int y) {
    return kMap[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#';
}

// One node per character; an undirected unit edge between side-by-side floor tiles.
Graph BuildGraph() {
    Graph graph(false);
    for (int y = 0; y < static_cast<int>(kMap.size()); ++y) {
        for (int x = 0; x < Width(); ++x) {
            graph.AddNode(Node(IndexOf(x, y), Vector2<int>(x, y)));
        }
    }
    for (int y = 0; y < static_cast<int>(kMap.size()); ++y) {
        for (int x = 0; x < Width(); ++x) {
            if (IsFloor(x, y) && IsFloor(x + 1, y)) {
                graph.AddEdge(Marten::GraphEdge(IndexOf(x, y), IndexOf(x + 1, y), 1));
            }
            if (IsFloor(x, y) && y + 1 < static_cast<int>(kMap.size()) && IsFloor(x, y + 1)) {
                graph.AddEdge(Marten::GraphEdge(IndexOf(x, y), IndexOf(x, y + 1), 1));
            }
        }
    }
    return graph;
}

Vector2<int> Find(char mark) {
    for (int y = 0; y < static_cast<int>(kMap.size()); ++y) {
        const std::size_t x = kMap[static_cast<std::size_t>(y)].find(mark);
        if (x != std::string::npos) {
            return Vector2<int>(static_cast<int>(x), y);
        }
    }
    return Vector2<int>();
}

// An atomic goal: one step onto a neighbouring tile, done in one update.
class StepGoal : public Marten::AtomicGoal {
public:
    StepGoal(Vector2<int>& walker, Vector2<int> to) : m_walker(walker), m_to(to) {}
    void Activate() override { m_status = Marten::GOAL_ACTIVE; }
    int Process() override {
        ActivateIfInactive();
        m_walker = m_to;
        std::cout << "step to (" << m_to.x << ", " << m_to.y << ")\n";
        m_status = Marten::GOAL_COMPLETE;
        return m_status;
    }

private:
    Vector2<int>& m_walker;
    Vector2<int> m_to;
};

// A composite goal: one step goal per tile of the path. Subgoals form a
// stack, so they are pushed from the last step to the first.
class FollowPathGoal : public Marten::CompositeGoal {
public:
    FollowPathGoal(Vector2<int>& walker, const Graph& graph, const std::list<int>& path) {
        for (auto node = path.rbegin(); node != std::prev(path.rend()); ++node) {
            AddGoal(new StepGoal(walker, graph.GetNode(*node).GetPosition()));
        }
    }
    void Activate() override { m_status = Marten::GOAL_ACTIVE; }
    int Process() override {
        ActivateIfInactive();
        m_status = ProcessSubgoals();
        return m_status;
    }
};

}  // namespace

int main() {
    const Graph graph = BuildGraph();
    const Vector2<int> start = Find('S');
    const Vector2<int> goal = Find('G');

    std::list<int> path;
    Marten::AStarSearch<Graph, FloorRules>(graph, IndexOf(start.x, start.y), IndexOf(goal.x, goal.y)).GetPath(path);
    if (path.empty()) {
        std::cout << "no path\n";
        return 1;
    }

    std::vector<std::string> drawn = kMap;
    for (const int index : path) {
        const Vector2<int>& tile = graph.GetNode(index).GetPosition();
        char& cell = drawn[static_cast<std::size_t>(tile.y)][static_cast<std::size_t>(tile.x)];
        cell = cell == '.' ? '*' : cell;
    }
    for (const std::string& row : drawn) {
        std::cout << row << '\n';
    }

    Vector2<int> walker = start;
    FollowPathGoal follow(walker, graph, path);
    int updates = 0;
    int status = Marten::GOAL_ACTIVE;
    while (status == Marten::GOAL_ACTIVE) {
        status = follow.Process();
        ++updates;
    }
    std::cout << "arrived at (" << walker.x << ", " << walker.y << ") after " << updates << " updates\n";
    return walker == goal ? 0 : 1;
}
