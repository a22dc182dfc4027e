#include "WorkerPool.h"

#include <Marten/Assert.h>

#include <chrono>

namespace ArenaEnv {

namespace {

// Steps come one after the other from a training loop, microseconds apart: a
// thread that waits on its own before it sleeps catches the next job without
// the cost of being woken, and sleeps when the caller pauses. It first keeps
// its core, since a thread that gives it up even for an instant is often
// not back for tens of microseconds on a busy machine, then lets other
// threads run in between, in case they share its core.
constexpr auto kHoldCore = std::chrono::microseconds(50);
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

// m_run: the low bits count the workers inside the run, kOpen lets more in.
constexpr std::uint64_t kOpen = std::uint64_t{1} << 63;

void Relax(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
    if (now - start < kHoldCore) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

// Waits until ready() or for kSpinBeforeSleep; false when the time ran out.
template <class Ready>
bool SpinFor(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kSpinBeforeSleep) {
            return false;
        }
        Relax(start, now);
    }
    return true;
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    MARTEN_ASSERT(threads >= 1);
    m_threads = static_cast<std::size_t>(threads);
    m_shares = std::make_unique<Share[]>(m_threads);
    for (std::size_t share = 1; share < m_threads; ++share) {
        m_workers.emplace_back([this, share] { Work(share); });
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

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& job) {
    if (m_workers.empty()) {
        job(0, count);
        return;
    }
    // No worker is inside a run between two calls, so the job and the shares
    // are the caller's to set until the run opens.
    m_job = &job;
    m_count = count;
    for (std::size_t share = 0; share < m_threads; ++share) {
        m_shares[share].taken.store(false, std::memory_order_relaxed);
    }
    m_run.store(kOpen, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
    }
    m_wake.notify_all();
    // The caller's own share, then those their threads have not started on.
    for (std::size_t share = 0; share < m_threads; ++share) {
        TakeShare(share);
    }
    // Every share is taken: close the run to latecomers and wait for the
    // workers still on theirs.
    m_run.fetch_and(~kOpen, std::memory_order_acq_rel);
    const auto start = std::chrono::steady_clock::now();
    while (m_run.load(std::memory_order_acquire) != 0) {
        Relax(start, std::chrono::steady_clock::now());
    }
}

void WorkerPool::TakeShare(std::size_t share) {
    if (!m_shares[share].taken.exchange(true, std::memory_order_relaxed)) {
        (*m_job)(m_count * share / m_threads, m_count * (share + 1) / m_threads);
    }
}

// A worker woken late may find the run it was woken for over, or the next one
// open: it joins whichever run is open, and none once it is closed.
bool WorkerPool::Enter() {
    std::uint64_t run = m_run.load(std::memory_order_acquire);
    while ((run & kOpen) != 0) {
        if (m_run.compare_exchange_weak(run, run + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
        }
    }
    return false;
}

void WorkerPool::Work(std::size_t share) {
    std::size_t seen = 0;
    for (;;) {
        if (!SpinFor([&] { return m_generation.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_acquire) != seen; });
        }
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stopping) {
            return;
        }
        if (Enter()) {
            TakeShare(share);
            m_run.fetch_sub(1, std::memory_order_release);
        }
    }
}

}  // namespace ArenaEnv
