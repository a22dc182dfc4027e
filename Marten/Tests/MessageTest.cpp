/*
 * Checks a message's default values, its four-argument constructor and its less-than operator,
 * which std::sort uses in the last test.
 */
#include "Marten/Message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(MessageTest, DefaultIsEmpty) {
    const Message message;
    EXPECT_EQ(message.From, 0u);
    EXPECT_EQ(message.To, 0u);
    EXPECT_EQ(message.Msg, 0u);
    EXPECT_EQ(message.DispatchTime, 0u);
    EXPECT_EQ(message.ExtraData, nullptr);
}

TEST(MessageTest, ConstructorFillsSenderReceiverCodeAndPayload) {
    int payload = 0;
    const Message message(4, 7, 9, &payload);
    EXPECT_EQ(message.From, 4u);
    EXPECT_EQ(message.To, 7u);
    EXPECT_EQ(message.Msg, 9u);
    // The constructor takes no time, so it stays 0 until assigned afterwards, as the ordering test
    // does.
    EXPECT_EQ(message.DispatchTime, 0u);
    EXPECT_EQ(message.ExtraData, &payload);
}

TEST(MessageTest, OrderIsByDispatchTimeFirstAndStrict) {
    Message late(1, 1, 1, nullptr);
    late.DispatchTime = 20;
    Message early(9, 9, 9, nullptr);
    early.DispatchTime = 10;
    const Message sameAsEarly = early;

    EXPECT_TRUE(early < late);
    EXPECT_FALSE(late < early);
    // Equal messages must compare false both ways, because std::sort needs a strict weak ordering.
    EXPECT_FALSE(early < sameAsEarly);
    EXPECT_FALSE(sameAsEarly < early);

    // With equal times the numbers break the tie, so sorting is deterministic.
    std::vector<Message> messages{Message(2, 0, 0, nullptr), Message(1, 5, 0, nullptr), Message(1, 3, 0, nullptr)};
    // Dispatch times are all 0, so the sender decides first and then the receiver: (1,3), (1,5),
    // (2,0).
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages[0].To, 3u);
    EXPECT_EQ(messages[1].To, 5u);
    EXPECT_EQ(messages[2].From, 2u);
}

}  // namespace
