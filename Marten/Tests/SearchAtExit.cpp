// A program that keeps its last searches in static storage: they are
// destroyed after main returns, when the runtime has already torn down every
// per-thread object, and must free their memory on their own. Run by CTest;
// a crash at exit, or under AddressSanitizer a use after free, fails it.

#include <cstdio>
#include <list>
#include <optional>

#include "MarkedNode.h"
#include "Marten/AStarSearch.h"
#include "Marten/DijkstraSearch.h"

namespace {

// Defined before the searches, so it is destroyed after them.
const MarkedGraph kGraph = BuildMarkedGraph({"...", "++.", "..g"});

std::optional<Marten::AStarSearch<MarkedGraph, MarkRules>> lastAStar;
std::optional<Marten::DijkstraSearch<MarkedGraph, MarkRules>> lastDijkstra;

}  // namespace

int main() {
    // Earlier searches come and go first, as in a program that keeps only the
    // latest one.
    for (int target = 1; target < kGraph.NumNodes(); ++target) {
        lastAStar.emplace(kGraph, 0, target);
        lastDijkstra.emplace(kGraph, target);
    }
    lastAStar.emplace(kGraph, 0, 8);
    lastDijkstra.emplace(kGraph, 0);

    std::list<int> aStarPath;
    lastAStar->GetPath(aStarPath);
    const std::list<int> expected{0, 1, 2, 5, 8};
    if (aStarPath != expected || lastDijkstra->GetPath() != expected) {
        std::fputs("the searches kept in static storage found the wrong paths\n", stderr);
        return 1;
    }
    return 0;
}
