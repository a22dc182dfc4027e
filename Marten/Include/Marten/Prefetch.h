#pragma once

namespace Marten {

/// Asks the processor to start loading the edge list of a node the search
/// has just queued, so that its expansion finds it in the cache. Only a hint:
/// it changes no result, and compilers without the builtin skip it.
template <class GraphType>
inline void PrefetchEdgeList(const GraphType& graph, int index) {
#if defined(__GNUC__)
    __builtin_prefetch(&graph.GetEdgeList(index));
#else
    static_cast<void>(graph);
    static_cast<void>(index);
#endif
}

}  // namespace Marten
