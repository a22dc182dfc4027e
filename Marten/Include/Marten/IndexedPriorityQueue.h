#pragma once

#include "Marten/Assert.h"

#include <cstddef>
#include <vector>

namespace Marten {

/// A binary min-heap of node indices whose keys live outside the queue: the
/// key of node i is keys[i], read afresh at every comparison, so a caller that
/// lowers the key of a queued node tells the queue with DecreaseKey. Ties keep
/// their order of arrival where the heap allows: an entry never rises above a
/// parent, nor sinks below a child, with an equal key, and of two equal
/// children the left one is taken.
/// The queue keeps a reference to keys, which must outlive it. It owns its
/// heap and the inverse index, allocated when it is made and freed when it is
/// destroyed.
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
    int KeyOf(int index) const { return m_keys[static_cast<std::size_t>(index)]; }
    bool IsQueued(int index) const;
    void Place(int position, int index);
    void SiftUp(int position);
    void SiftDown(int position, int count);

    std::vector<int>& m_keys;
    int m_maxSize;
    // Both hold maxSize + 1 entries, zero-filled when the queue is made.
    // Positions 1 to m_size of m_heap hold the queued indices in heap order;
    // position 0 holds none. m_invHeap[i] is the position of a queued index i.
    std::vector<int> m_heap;
    std::vector<int> m_invHeap;
    int m_size = 0;
};

// The operations below run once or more per settled node of a search, so
// they are defined here where the searches' loops can inline them. The sifts
// move the travelling index through a hole instead of swapping at every
// level; they make the same comparisons on the same keys as swapping would,
// so the order they leave is the same.

inline bool IndexedPriorityQueue::IsQueued(int index) const {
    const int position = m_invHeap[static_cast<std::size_t>(index)];
    return position >= 1 && position <= m_size && m_heap[static_cast<std::size_t>(position)] == index;
}

inline void IndexedPriorityQueue::Place(int position, int index) {
    m_heap[static_cast<std::size_t>(position)] = index;
    m_invHeap[static_cast<std::size_t>(index)] = position;
}

inline void IndexedPriorityQueue::SiftUp(int position) {
    const int index = m_heap[static_cast<std::size_t>(position)];
    while (position > 1) {
        const int parent = position / 2;
        const int above = m_heap[static_cast<std::size_t>(parent)];
        if (KeyOf(above) <= KeyOf(index)) {
            break;
        }
        Place(position, above);
        position = parent;
    }
    Place(position, index);
}

inline void IndexedPriorityQueue::SiftDown(int position, int count) {
    const int index = m_heap[static_cast<std::size_t>(position)];
    while (2 * position <= count) {
        int child = 2 * position;
        if (child < count &&
            KeyOf(m_heap[static_cast<std::size_t>(child)]) > KeyOf(m_heap[static_cast<std::size_t>(child + 1)])) {
            ++child;
        }
        const int below = m_heap[static_cast<std::size_t>(child)];
        if (KeyOf(index) <= KeyOf(below)) {
            break;
        }
        Place(position, below);
        position = child;
    }
    Place(position, index);
}

inline void IndexedPriorityQueue::Insert(int index) {
    if (index < 0 || index >= m_maxSize || IsQueued(index)) {
        return;
    }
    ++m_size;
    Place(m_size, index);
    SiftUp(m_size);
}

// The root and the last entry swap places, the new root sinks through the
// positions still in use, and the old root leaves from the last position.
inline int IndexedPriorityQueue::PopMin() {
    if (m_size == 0) {
        return -1;
    }
    const int index = m_heap[1];
    // The inverse index follows every move of an entry.
    MARTEN_ASSERT(m_invHeap[static_cast<std::size_t>(index)] == 1);
    Place(1, m_heap[static_cast<std::size_t>(m_size)]);
    Place(m_size, index);
    SiftDown(1, m_size - 1);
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
