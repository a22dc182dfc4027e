#pragma once

#include <vector>

namespace Marten {

/// A binary min-heap of node indices whose keys live outside the queue: the
/// key of node i is keys[i], read at every comparison. A caller that lowers a
/// queued node's key reports it with DecreaseKey. Ties keep their order of
/// arrival where the heap allows: an entry never rises above a parent, nor
/// sinks below a child, with an equal key.
/// The queue keeps a reference to keys, which must outlive it.
class IndexedPriorityQueue {
public:
    /// A queue for node indices 0 to maxSize - 1. maxSize is clamped to
    /// 0..keys.size() so no key outside keys is ever read.
    IndexedPriorityQueue(std::vector<int>& keys, int maxSize);

    bool IsEmpty() const { return m_size == 0; }

    /// Queues index. An index outside 0..maxSize - 1, or one already queued,
    /// is ignored.
    void Insert(int index);

    /// Removes and returns the queued index with the smallest key; -1 when the
    /// queue is empty.
    int PopMin();

    /// Restores the heap order after the key of a queued index was lowered.
    /// An index that is not queued is ignored.
    void DecreaseKey(int index);

private:
    bool IsQueued(int index) const;
    bool IsAbove(int upper, int lower) const;
    void SwapPositions(int a, int b);
    void SiftUp(int position);
    void SiftDown(int position, int count);

    std::vector<int>& m_keys;
    int m_maxSize;
    std::vector<int> m_heap;
    std::vector<int> m_invHeap;
    int m_size = 0;
};

}  // namespace Marten
