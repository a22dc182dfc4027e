/*
 * Keeps a binary min-heap of indices, ordered by the keys those indices select. m_heap gives the
 * index at a heap position and m_invHeap the position of an index; both must change together,
 * which SwapPositions and Insert see to. Nothing here writes a key, so a caller lowers the key
 * first and then calls DecreaseKey to restore the order.
 */
#include "Marten/IndexedPriorityQueue.h"

#include <algorithm>
#include <utility>

namespace Marten {

// The capacity is held between 0 and the number of keys, so every accepted index has a key. Heap
// positions start at 1, hence the extra slot, and the children of p are 2p and 2p + 1.
IndexedPriorityQueue::IndexedPriorityQueue(std::vector<int>& keys, int maxSize)
    : m_keys(keys),
      m_maxSize(std::clamp(maxSize, 0, static_cast<int>(keys.size()))),
      m_heap(static_cast<std::size_t>(m_maxSize) + 1, 0),
      m_invHeap(static_cast<std::size_t>(m_maxSize) + 1, 0)
{
}

bool IndexedPriorityQueue::IsQueued(int index) const
{
    // PopMin leaves the old position behind, so an entry counts only if it lies within the heap
    // and that slot points back to the index. The caller checks the range of index first.
    const int position = m_invHeap[static_cast<std::size_t>(index)];
    return position >= 1 && position <= m_size && m_heap[static_cast<std::size_t>(position)] == index;
}

// True when the entry at heap position upper must stay above the one at
// lower: equal keys never change places.
bool IndexedPriorityQueue::IsAbove(int upper, int lower) const
{
    const int upperIndex = m_heap[static_cast<std::size_t>(upper)];
    const int lowerIndex = m_heap[static_cast<std::size_t>(lower)];
    return m_keys[static_cast<std::size_t>(upperIndex)] <= m_keys[static_cast<std::size_t>(lowerIndex)];
}

void IndexedPriorityQueue::SwapPositions(int a, int b)
{
    int& first = m_heap[static_cast<std::size_t>(a)];
    int& second = m_heap[static_cast<std::size_t>(b)];
    std::swap(first, second);
    // After the swap, first names the index now at a, and second the one now at b.
    m_invHeap[static_cast<std::size_t>(first)] = a;
    m_invHeap[static_cast<std::size_t>(second)] = b;
}

void IndexedPriorityQueue::SiftUp(int position)
{
    while (position > 1) {
        const int parent = position / 2;
        if (IsAbove(parent, position)) {
            return;
        }
        SwapPositions(parent, position);
        position = parent;
    }
}

void IndexedPriorityQueue::SiftDown(int position, int count)
{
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

void IndexedPriorityQueue::Insert(int index)
{
    if (index < 0 || index >= m_maxSize || IsQueued(index)) {
        return;
    }
    ++m_size;
    m_heap[static_cast<std::size_t>(m_size)] = index;
    m_invHeap[static_cast<std::size_t>(index)] = m_size;
    SiftUp(m_size);
}

int IndexedPriorityQueue::PopMin()
{
    if (m_size == 0) {
        return -1;
    }
    // The minimum moves to the last position, and the sift covers only the entries before it, so
    // it can still be read there before the size shrinks.
    SwapPositions(1, m_size);
    SiftDown(1, m_size - 1);
    const int index = m_heap[static_cast<std::size_t>(m_size)];
    --m_size;
    return index;
}

void IndexedPriorityQueue::DecreaseKey(int index)
{
    if (index < 0 || index >= m_maxSize || !IsQueued(index)) {
        return;
    }
    // Moves upward only, so a key that was raised would not find its place.
    SiftUp(m_invHeap[static_cast<std::size_t>(index)]);
}

}  // namespace Marten
