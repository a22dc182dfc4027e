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
/// what its epoch marks as written.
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

/// What a search knows of each node: whether it has reached it (found a
/// path into it) or settled it (taken it off the queue with such a path), the
/// cost of that path and its last edge. They sit side by side, so a
/// relaxation touches one place per node. Cleared for a new search in constant time: each search
/// gets a fresh epoch, and a mark counts only when it carries that epoch; the
/// epoch travels with the borrowed memory, in its first element.
template <class EdgeType>
class SearchVisits {
public:
    explicit SearchVisits(std::size_t size) : m_visits(size + 1) {
        std::vector<Visit>& visits = m_visits.Get();
        // Epochs step by two (reached, settled); when the counter wraps, the
        // old marks are cleared so none can pass for a current one.
        std::uint32_t epoch = visits[0].m_mark + 2;
        if (epoch < 2) {
            std::fill(visits.begin(), visits.end(), Visit{});
            epoch = 2;
        }
        visits[0].m_mark = epoch;
        m_reached = epoch;
    }

    bool IsReached(std::size_t index) const { return m_visits[index + 1].m_mark >= m_reached; }
    bool IsSettled(std::size_t index) const { return m_visits[index + 1].m_mark == m_reached + 1; }
    /// The last edge of the best path into a reached node.
    const EdgeType* GetEdge(std::size_t index) const { return m_visits[index + 1].m_edge; }
    /// The cost of the best path into a reached node, or the cost given by
    /// SetCost.
    int GetCost(std::size_t index) const { return m_visits[index + 1].m_cost; }

    /// Sets the cost of a node that is not reached (the source).
    void SetCost(std::size_t index, int cost) { m_visits[index + 1].m_cost = cost; }
    void Reach(std::size_t index, const EdgeType* edge, int cost) {
        m_visits[index + 1] = Visit{edge, m_reached, cost};
    }
    /// A cheaper path into a reached node.
    void Improve(std::size_t index, const EdgeType* edge, int cost) {
        m_visits[index + 1].m_edge = edge;
        m_visits[index + 1].m_cost = cost;
    }
    void Settle(std::size_t index) { m_visits[index + 1].m_mark = m_reached + 1; }

private:
    struct Visit {
        const EdgeType* m_edge = nullptr;
        std::uint32_t m_mark = 0;
        int m_cost = 0;
    };

    Scratch<Visit> m_visits;
    std::uint32_t m_reached = 0;
};

}  // namespace Marten
