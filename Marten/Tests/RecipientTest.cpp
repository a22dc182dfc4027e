/*
 * Checks that a recipient keeps the id it was built with and that a call through a base reference
 * reaches the derived handler.
 */
#include "Marten/Recipient.h"

#include <gtest/gtest.h>

namespace {

using Marten::Recipient;

class Counter : public Recipient {
public:
    explicit Counter(int id) : Recipient(id) {}
    bool HandleMessage(Message& msg) override {
        // Counted before the address is compared, so a refused message counts too: one accepted
        // and one refused give 2.
        ++m_handled;
        return msg.To == static_cast<unsigned int>(GetID());
    }
    int m_handled = 0;
};

TEST(RecipientTest, KeepsItsIdentityAndAnswersThroughTheBase) {
    Counter counter(Marten::RECIPIENT_THINKGOAL);
    Recipient& recipient = counter;
    Message forIt(Marten::RECIPIENT_MAP, Marten::RECIPIENT_THINKGOAL, 1, nullptr);
    Message forOther(Marten::RECIPIENT_MAP, Marten::RECIPIENT_NET, 1, nullptr);

    EXPECT_EQ(recipient.GetID(), 7);
    EXPECT_TRUE(recipient.HandleMessage(forIt));
    EXPECT_FALSE(recipient.HandleMessage(forOther));
    EXPECT_EQ(counter.m_handled, 2);
}

}  // namespace
