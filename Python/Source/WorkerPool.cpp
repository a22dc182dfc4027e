#include "WorkerPool.h"

#include <Marten/Assert.h>

#include <chrono>

namespace ArenaEnv {

namespace {

// Steps come one after the other from a training loop, microseconds apart: a
// thread that waits this long on its own before it sleeps catches the next
// job without the cost of being woken, and sleeps when the caller pauses.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

template <class Ready>
bool SpinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    MARTEN_ASSERT(threads >= 1);
    for (int share = 1; share < threads; ++share) {
        m_workers.emplace_back([this, share] { Work(static_cast<std::size_t>(share)); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        ++m_generation;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) {
        worker.join();
    }
}

std::pair<std::size_t, std::size_t> WorkerPool::Share(std::size_t share) const {
    const std::size_t threads = m_workers.size() + 1;
    return {m_count * share / threads, m_count * (share + 1) / threads};
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& job) {
    if (m_workers.empty()) {
        job(0, count);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = &job;
        m_count = count;
        m_pending = m_workers.size();
        ++m_generation;
    }
    m_wake.notify_all();
    const auto [begin, end] = Share(0);
    job(begin, end);
    if (!SpinFor([this] { return m_pending == 0; })) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }
}

void WorkerPool::Work(std::size_t share) {
    std::size_t seen = 0;
    for (;;) {
        if (!SpinFor([&] { return m_generation != seen; })) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation != seen; });
        }
        std::unique_lock lock(m_mutex);
        if (m_stopping) {
            return;
        }
        seen = m_generation;
        const auto* job = m_job;
        const auto [begin, end] = Share(share);
        lock.unlock();
        (*job)(begin, end);
        lock.lock();
        if (--m_pending == 0) {
            m_done.notify_one();
        }
    }
}

}  // namespace ArenaEnv
