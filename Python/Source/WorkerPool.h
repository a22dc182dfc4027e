#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ArenaEnv {

/// A fixed set of threads that run one job over a range of items together.
/// The range is cut into one contiguous share per thread, the calling thread
/// taking the first, so that each thread keeps working on the same items, and
/// their memory in its cache, from one call to the next. A share whose thread
/// has not started on it when the caller is done with its own is taken by the
/// caller, so a thread the system keeps waiting does not hold up the call.
/// Which thread does an item must not change what the job computes.
class WorkerPool {
public:
    /// `threads` counts the calling thread: 1 starts none.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Calls job(begin, end) on shares of [0, count) and returns when all are
    /// done. The job must not throw. One call at a time.
    void Run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& job);

private:
    /// On a cache line of its own: the threads take their shares at once.
    struct alignas(64) Share {
        std::atomic<bool> taken = false;
    };

    void Work(std::size_t share);
    bool Enter();
    void TakeShare(std::size_t share);

    std::size_t m_threads = 1;
    std::unique_ptr<Share[]> m_shares;
    const std::function<void(std::size_t, std::size_t)>* m_job = nullptr;
    std::size_t m_count = 0;
    /// kOpen while the run takes workers in, and the number of workers inside it.
    alignas(64) std::atomic<std::uint64_t> m_run = 0;
    alignas(64) std::atomic<std::size_t> m_generation = 0;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_workers;
};

}  // namespace ArenaEnv
