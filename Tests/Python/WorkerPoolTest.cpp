#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ArenaEnv::WorkerPool;

struct PoolCase {
    int threads;
    std::vector<std::size_t> counts;  ///< the item counts of successive runs, cycled
    bool pause;                       ///< long enough between runs for the workers to sleep
};

void PrintTo(const PoolCase& poolCase, std::ostream* out) {
    *out << poolCase.threads << " threads, " << poolCase.counts.size() << " counts"
         << (poolCase.pause ? ", paused" : "");
}

class WorkerPoolTest : public testing::TestWithParam<PoolCase> {};

// Every item of every run is done once, and nothing of a run is done after
// it returned: a worker woken late must not start on a run that is over.
// Items take uneven times, so that shares end apart and, on a busy machine,
// a worker is now and then late enough for the caller to take its share.
TEST_P(WorkerPoolTest, DoesEveryItemOnceBeforeTheRunReturns) {
    const PoolCase& poolCase = GetParam();
    WorkerPool pool(poolCase.threads);
    const int runs = poolCase.pause ? 40 : 600;
    std::vector<std::vector<int>> done(static_cast<std::size_t>(runs));
    std::mt19937 random(7);
    for (int run = 0; run < runs; ++run) {
        const std::size_t count = poolCase.counts[static_cast<std::size_t>(run) % poolCase.counts.size()];
        std::vector<int>& items = done[static_cast<std::size_t>(run)];
        items.assign(count, 0);
        std::vector<int> spins(count);
        for (int& spin : spins) {
            spin = static_cast<int>(random() % 3000);
        }
        pool.Run(count, [&](std::size_t begin, std::size_t end) {
            ASSERT_LE(begin, end);
            ASSERT_LE(end, count);
            for (std::size_t item = begin; item < end; ++item) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spins[item]);
                while (std::chrono::steady_clock::now() < until) {
                }
                ++items[item];
            }
        });
        for (std::size_t item = 0; item < count; ++item) {
            ASSERT_EQ(items[item], 1) << "run " << run << ", item " << item << " of " << count;
        }
        if (poolCase.pause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (int calls : done[static_cast<std::size_t>(run)]) {
            ASSERT_EQ(calls, 1) << "run " << run << " changed after it returned";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pools, WorkerPoolTest,
    testing::Values(PoolCase{1, {5, 0}, false}, PoolCase{2, {256}, false}, PoolCase{2, {0, 1, 2, 3}, false},
                    PoolCase{3, {7, 256, 1}, false}, PoolCase{5, {13, 2}, false}, PoolCase{2, {256}, true},
                    PoolCase{4, {9}, true}),
    [](const testing::TestParamInfo<PoolCase>& info) {
        std::string name = std::to_string(info.param.threads) + "Threads";
        for (std::size_t count : info.param.counts) {
            name += "_" + std::to_string(count);
        }
        return name + (info.param.pause ? "_Paused" : "");
    });

// The shares are contiguous, the first the caller's, and cover the range.
TEST(WorkerPool, CutsTheRangeIntoContiguousShares) {
    WorkerPool pool(3);
    std::mutex mutex;
    std::map<std::size_t, std::pair<std::size_t, std::thread::id>> shares;
    pool.Run(10, [&](std::size_t begin, std::size_t end) {
        std::lock_guard lock(mutex);
        shares[begin] = {end, std::this_thread::get_id()};
    });
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].first, 3u);
    EXPECT_EQ(shares[3].first, 6u);
    EXPECT_EQ(shares[6].first, 10u);
    EXPECT_EQ(shares[0].second, std::this_thread::get_id());
}

// Pools made and dropped at once, with their workers spinning, asleep or not
// yet started, stop cleanly.
TEST(WorkerPool, StopsWhateverItsWorkersAreDoing) {
    for (int round = 0; round < 50; ++round) {
        WorkerPool pool(1 + round % 4);
        if (round % 3 == 1) {
            pool.Run(8, [](std::size_t, std::size_t) {});
        }
        if (round % 3 == 2) {
            pool.Run(8, [](std::size_t, std::size_t) {});
            std::this_thread::sleep_for(std::chrono::microseconds(400));
        }
    }
}

}  // namespace
