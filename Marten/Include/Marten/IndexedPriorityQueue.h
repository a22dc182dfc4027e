#pragma once

#include "Marten/Assert.h"

#include <cstddef>
#include <utility>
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

// The operations below run once or more per settled node of a search, so
// they are defined here where the searches' loops can inline them.

inline bool IndexedPriorityQueue::IsQueued(int index) const {
    const int position = m_invHeap[static_cast<std::size_t>(index)];
    return position >= 1 && position <= m_size && m_heap[static_cast<std::size_t>(position)] == index;
}

// True when the entry at heap position upper may stay above the one at
// lower: equal keys never change places.
inline bool IndexedPriorityQueue::IsAbove(int upper, int lower) const {
    const int upperIndex = m_heap[static_cast<std::size_t>(upper)];
    const int lowerIndex = m_heap[static_cast<std::size_t>(lower)];
    return m_keys[static_cast<std::size_t>(upperIndex)] <= m_keys[static_cast<std::size_t>(lowerIndex)];
}

inline void IndexedPriorityQueue::SwapPositions(int a, int b) {
    int& first = m_heap[static_cast<std::size_t>(a)];
    int& second = m_heap[static_cast<std::size_t>(b)];
    std::swap(first, second);
    m_invHeap[static_cast<std::size_t>(first)] = a;
    m_invHeap[static_cast<std::size_t>(second)] = b;
}

inline void IndexedPriorityQueue::SiftUp(int position) {
    while (position > 1) {
        const int parent = position / 2;
        if (IsAbove(parent, position)) {
            return;
        }
        SwapPositions(parent, position);
        position = parent;
    }
}

inline void IndexedPriorityQueue::SiftDown(int position, int count) {
    while (2 * position <= count) {
        int child = 2 * position;
        // On equal keys the left child is taken.
        if (child < count && !IsAbove(child, child + 1)) {
            ++child;
        }
        if (IsAbove(position, child)) {
            return;
        }
        SwapPositions(position, child);
        position = child;
    }
}

inline void IndexedPriorityQueue::Insert(int index) {
    if (index < 0 || index >= m_maxSize || IsQueued(index)) {
        return;
    }
    ++m_size;
    m_heap[static_cast<std::size_t>(m_size)] = index;
    m_invHeap[static_cast<std::size_t>(index)] = m_size;
    SiftUp(m_size);
}

inline int IndexedPriorityQueue::PopMin() {
    if (m_size == 0) {
        return -1;
    }
    SwapPositions(1, m_size);
    SiftDown(1, m_size - 1);
    const int index = m_heap[static_cast<std::size_t>(m_size)];
    // The inverse index follows every move, and no key rose behind the
    // queue's back: the entry leaving is no larger than the new front.
    MARTEN_ASSERT(m_invHeap[static_cast<std::size_t>(index)] == m_size);
    MARTEN_ASSERT(m_size == 1 ||
                  m_keys[static_cast<std::size_t>(index)] <= m_keys[static_cast<std::size_t>(m_heap[1])]);
    --m_size;
    return index;
}

inline void IndexedPriorityQueue::DecreaseKey(int index) {
    if (index < 0 || index >= m_maxSize || !IsQueued(index)) {
        return;
    }
    SiftUp(m_invHeap[static_cast<std::size_t>(index)]);
}

}  // namespace Marten
