#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Marten {

/// A per-node vector lent by a per-thread pool and given back when the
/// scratch is destroyed, so searches over a large graph reuse warm memory
/// instead of allocating and zero-filling it every time. The contents left by
/// an earlier borrower are kept: the borrower reads only what it wrote, or
/// what a Stamps object says it wrote.
template <class T>
class Scratch {
public:
    /// Borrows a vector and makes sure it has at least size elements; new
    /// elements are value-initialised, older ones keep their contents.
    explicit Scratch(std::size_t size) : m_values(Borrow()) {
        if (m_values.size() < size) {
            m_values.resize(size);
        }
    }

    Scratch(const Scratch& other) : m_values(Borrow()) { m_values = other.m_values; }
    Scratch& operator=(const Scratch& other) {
        m_values = other.m_values;
        return *this;
    }
    Scratch(Scratch&& other) noexcept : m_values(std::move(other.m_values)) {}
    Scratch& operator=(Scratch&& other) noexcept {
        std::swap(m_values, other.m_values);
        return *this;
    }

    ~Scratch() {
        if (m_values.capacity() != 0) {
            Pool().push_back(std::move(m_values));
        }
    }

    std::vector<T>& Get() { return m_values; }
    const std::vector<T>& Get() const { return m_values; }
    T& operator[](std::size_t index) { return m_values[index]; }
    const T& operator[](std::size_t index) const { return m_values[index]; }

private:
    static std::vector<std::vector<T>>& Pool() {
        thread_local std::vector<std::vector<T>> m_gPool;
        return m_gPool;
    }

    static std::vector<T> Borrow() {
        std::vector<std::vector<T>>& pool = Pool();
        if (pool.empty()) {
            return {};
        }
        std::vector<T> values = std::move(pool.back());
        pool.pop_back();
        return values;
    }

    std::vector<T> m_values;
};

/// Per-node marks that tell which nodes a search has touched, cleared for a
/// new search in constant time: each search gets a fresh epoch, and a mark is
/// current only when it carries that epoch. A node is unmarked, reached or
/// settled. The epoch travels with the borrowed vector, in its first element.
class Stamps {
public:
    explicit Stamps(std::size_t size) : m_marks(size + 1) {
        std::vector<std::uint32_t>& marks = m_marks.Get();
        // Epochs step by two (reached, settled); when the counter wraps, the
        // old marks are cleared so none can pass for a current one.
        std::uint32_t epoch = marks[0] + 2;
        if (epoch < 2) {
            std::fill(marks.begin(), marks.end(), 0);
            epoch = 2;
        }
        marks[0] = epoch;
        m_reached = epoch;
    }

    bool IsReached(std::size_t index) const { return m_marks[index + 1] >= m_reached; }
    bool IsSettled(std::size_t index) const { return m_marks[index + 1] == m_reached + 1; }
    void MarkReached(std::size_t index) { m_marks[index + 1] = m_reached; }
    void MarkSettled(std::size_t index) { m_marks[index + 1] = m_reached + 1; }

private:
    Scratch<std::uint32_t> m_marks;
    std::uint32_t m_reached = 0;
};

}  // namespace Marten
