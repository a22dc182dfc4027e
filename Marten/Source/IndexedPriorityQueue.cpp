/*
 * Sizes the heap and its inverse index one past the clamped maximum, because heap positions start
 * at 1.
 */
#include "Marten/IndexedPriorityQueue.h"

#include <algorithm>

namespace Marten {

IndexedPriorityQueue::IndexedPriorityQueue(std::vector<int>& keys, int maxSize)
    : m_keys(keys),
      m_maxSize(std::clamp(maxSize, 0, static_cast<int>(keys.size()))),
      m_heap(static_cast<std::size_t>(m_maxSize) + 1),
      m_invHeap(static_cast<std::size_t>(m_maxSize) + 1) {}

}  // namespace Marten
