#include "Marten/IndexedPriorityQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Marten::IndexedPriorityQueue;

std::vector<int> PopAll(IndexedPriorityQueue& queue) {
    std::vector<int> order;
    while (!queue.IsEmpty()) {
        order.push_back(queue.PopMin());
    }
    return order;
}

// Order of pops for keys given at insertion and, optionally, lowered after
// all inserts, with DecreaseKey then called for the indices in reported.
struct OrderCase {
    const char* m_name;
    std::vector<int> m_keys;
    std::vector<int> m_lowered;  // the keys after lowering; empty: unchanged
    std::vector<int> m_reported;
    std::vector<int> m_expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.m_name;
}

class IndexedPriorityQueueOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(IndexedPriorityQueueOrderTest, PopsInTheExpectedOrder) {
    const OrderCase& c = GetParam();
    std::vector<int> keys = c.m_keys;
    IndexedPriorityQueue queue(keys, static_cast<int>(keys.size()));
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        queue.Insert(i);
    }
    if (!c.m_lowered.empty()) {
        keys = c.m_lowered;
    }
    for (int index : c.m_reported) {
        queue.DecreaseKey(index);
    }
    EXPECT_EQ(PopAll(queue), c.m_expected);
}

INSTANTIATE_TEST_SUITE_P(
    TieRules, IndexedPriorityQueueOrderTest,
    testing::Values(
        // The third entry, with a key equal to the second's, does not rise
        // above it.
        OrderCase{"EqualKeyDoesNotRiseAboveAnEarlierEntry", {5, 3, 3}, {}, {}, {1, 2, 0}},
        // Heap after the inserts: [0, 1, 2, 3]. Each pop moves the last entry
        // to the root, where it stays because it never sinks below an equal
        // child: pop 0 leaves [3, 1, 2], pop 3 leaves [2, 1], then 2, then 1.
        OrderCase{"AllEqualKeysPopInHeapOrderNotArrivalOrder", {2, 2, 2, 2}, {}, {}, {0, 3, 2, 1}},
        // Popping 0 puts 3 (key 9) at the root; its children 1 and 2 tie at
        // key 4, so 1, the left one, rises.
        OrderCase{"SiftDownTakesTheLeftChildOnEqualKeys", {1, 4, 4, 9}, {}, {}, {0, 1, 2, 3}},
        OrderCase{"DecreaseKeyRaisesTheEntry", {4, 6, 8}, {4, 6, 1}, {2}, {2, 0, 1}},
        OrderCase{"DecreaseKeyDoesNotRaiseAboveAnEqualKey", {4, 6, 8}, {4, 6, 4}, {2}, {0, 2, 1}},
        // Both keys fall to 2 before either is reported. Read from the keys,
        // node 1 finds its parent's key equal and stays below it; a queue
        // comparing keys as they were when reported would see 5 above 2 and
        // raise node 1.
        OrderCase{"KeysLoweredTogetherAreComparedAsTheyAreNow", {5, 6}, {2, 2}, {1, 0}, {0, 1}},
        // Node 2 falls to 3 without being reported. When 0 is popped, 2 takes
        // the root and is compared with 1 by the keys as they are now (3
        // against 5), so it stays, and comes off before 1.
        OrderCase{"SiftDownComparesTheKeysAsTheyAreNow", {1, 5, 6}, {1, 5, 3}, {}, {0, 2, 1}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.m_name); });

TEST(IndexedPriorityQueueTest, PoppedIndexCanBeQueuedAgain) {
    std::vector<int> keys{0, 1};
    IndexedPriorityQueue queue(keys, 2);
    queue.Insert(0);
    queue.Insert(1);
    EXPECT_EQ(queue.PopMin(), 0);
    keys[0] = 2;
    queue.Insert(0);
    EXPECT_EQ(PopAll(queue), (std::vector<int>{1, 0}));
}

TEST(IndexedPriorityQueueTest, BadCallsChangeNothing) {
    std::vector<int> keys{3, 1, 2};
    IndexedPriorityQueue queue(keys, 10);  // clamped to the three keys
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.PopMin(), -1);

    queue.Insert(-1);
    queue.Insert(3);
    queue.DecreaseKey(0);
    EXPECT_TRUE(queue.IsEmpty());

    queue.Insert(0);
    queue.Insert(0);
    queue.Insert(2);
    queue.DecreaseKey(1);
    queue.DecreaseKey(7);
    EXPECT_EQ(PopAll(queue), (std::vector<int>{2, 0}));
    EXPECT_EQ(queue.PopMin(), -1);
}

TEST(IndexedPriorityQueueTest, SeededRandomUseAlwaysPopsASmallestKey) {
    constexpr int kSize = 64;
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> keys(kSize, 0);
        std::vector<bool> queued(kSize, false);
        IndexedPriorityQueue queue(keys, kSize);
        for (int step = 0; step < 400; ++step) {
            const auto index = static_cast<std::size_t>(random() % kSize);
            const int action = static_cast<int>(random() % 3);
            if (action == 0 && !queued[index]) {
                keys[index] = static_cast<int>(random() % 100);
                queue.Insert(static_cast<int>(index));
                queued[index] = true;
            } else if (action == 1 && queued[index]) {
                keys[index] -= static_cast<int>(random() % 20);
                queue.DecreaseKey(static_cast<int>(index));
            } else if (action == 2 && !queue.IsEmpty()) {
                const auto popped = static_cast<std::size_t>(queue.PopMin());
                ASSERT_LT(popped, queued.size());
                ASSERT_TRUE(queued[popped]);
                for (std::size_t other = 0; other < queued.size(); ++other) {
                    if (queued[other]) {
                        ASSERT_LE(keys[popped], keys[other]);
                    }
                }
                queued[popped] = false;
            }
        }
    }
}

}  // namespace
