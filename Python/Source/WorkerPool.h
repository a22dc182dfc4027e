#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ArenaEnv {

/// A fixed set of threads that run one job over a range of items together.
/// The range is cut into one contiguous share per thread, the calling thread
/// taking the first, so which thread does an item never changes what it computes.
class WorkerPool {
public:
    /// `threads` counts the calling thread: 1 starts none.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Calls job(begin, end) on shares of [0, count) and returns when all are done.
    /// The job must not throw.
    void Run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& job);

private:
    void Work(std::size_t share);
    std::pair<std::size_t, std::size_t> Share(std::size_t share) const;

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::size_t, std::size_t)>* m_job = nullptr;
    std::size_t m_count = 0;
    std::atomic<std::size_t> m_generation = 0;
    std::atomic<std::size_t> m_pending = 0;
    bool m_stopping = false;
};

}  // namespace ArenaEnv
