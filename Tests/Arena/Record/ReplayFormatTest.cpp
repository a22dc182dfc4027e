#include "Record/ReplayFormat.h"

#include <gtest/gtest.h>

namespace Arena {
namespace {

// The writer spells an action with ActionLetter and the reader reads it back
// with ActionOfLetter: the two must agree on every action, accepted or not.
TEST(ReplayFormat, ActionLettersReadBackAsTheirActions) {
    for (const Action action : {Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT, Action::BOMB}) {
        for (const bool valid : {true, false}) {
            const char letter = ActionLetter(action, valid);
            const std::optional<LetteredAction> read = ActionOfLetter(letter);
            ASSERT_TRUE(read.has_value()) << letter;
            EXPECT_EQ(read->action, action) << letter;
            EXPECT_EQ(read->valid, valid) << letter;
        }
    }
    EXPECT_EQ(ActionLetter(Action::NONE, true), '-');
    for (const char letter : {'-', 'X', 'x', ' ', '\0'}) {
        EXPECT_FALSE(ActionOfLetter(letter).has_value()) << static_cast<int>(letter);
    }
}

}  // namespace
}  // namespace Arena
