#include "Marten/IndexedPriorityQueue.h"

#include <gtest/gtest.h>

#include <random>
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

TEST(IndexedPriorityQueueTest, EqualKeyDoesNotRiseAboveAnEarlierEntry) {
    std::vector<int> keys{5, 3, 3};
    IndexedPriorityQueue queue(keys, 3);
    queue.Insert(0);
    queue.Insert(1);
    queue.Insert(2);
    EXPECT_EQ(PopAll(queue), (std::vector<int>{1, 2, 0}));
}

TEST(IndexedPriorityQueueTest, AllEqualKeysPopInHeapOrderNotArrivalOrder) {
    // Heap after the inserts: [0, 1, 2, 3]. Each pop moves the last entry to
    // the root, where it stays because it never sinks below an equal child:
    // pop 0 leaves [3, 1, 2], pop 3 leaves [2, 1], then 2, then 1.
    std::vector<int> keys{2, 2, 2, 2};
    IndexedPriorityQueue queue(keys, 4);
    for (int i = 0; i < 4; ++i) {
        queue.Insert(i);
    }
    EXPECT_EQ(PopAll(queue), (std::vector<int>{0, 3, 2, 1}));
}

TEST(IndexedPriorityQueueTest, SiftDownTakesTheLeftChildOnEqualKeys) {
    // Heap after the inserts: [0, 1, 2, 3]. Popping 0 puts 3 (key 9) at the
    // root; its children 1 and 2 tie at key 4, so 1, the left one, rises.
    std::vector<int> keys{1, 4, 4, 9};
    IndexedPriorityQueue queue(keys, 4);
    for (int i = 0; i < 4; ++i) {
        queue.Insert(i);
    }
    EXPECT_EQ(PopAll(queue), (std::vector<int>{0, 1, 2, 3}));
}

TEST(IndexedPriorityQueueTest, DecreaseKeyRaisesTheEntryButNotAboveAnEqualKey) {
    std::vector<int> keys{4, 6, 8};
    IndexedPriorityQueue lowered(keys, 3);
    for (int i = 0; i < 3; ++i) {
        lowered.Insert(i);
    }
    keys[2] = 1;
    lowered.DecreaseKey(2);
    EXPECT_EQ(PopAll(lowered), (std::vector<int>{2, 0, 1}));

    keys = {4, 6, 8};
    IndexedPriorityQueue tied(keys, 3);
    for (int i = 0; i < 3; ++i) {
        tied.Insert(i);
    }
    keys[2] = 4;
    tied.DecreaseKey(2);
    EXPECT_EQ(PopAll(tied), (std::vector<int>{0, 2, 1}));
}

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
