#include "Engine/RuleKnobs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Arena {
namespace {

// A replay's header lists the rules in this order; a knob out of place would
// change every replay written from then on.
TEST(RuleKnobs, DeclaredOrderIsTheReplayHeadersOrder) {
    std::vector<std::string> keys;
    for (const RuleKnob& knob : RuleKnobsInDeclaredOrder()) {
        keys.push_back(knob.replayKey);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"bombTimer", "blast", "maxBombs", "maxTicks"}));
}

TEST(RuleKnobs, EachNamesItsOwnMemberAndTakesItsDefault) {
    const Rules defaults;
    std::set<std::string> flags;
    for (const RuleKnob& knob : kRuleKnobs) {
        EXPECT_TRUE(flags.insert(knob.flag).second) << knob.flag;
        EXPECT_LE(knob.low, defaults.*knob.member) << knob.flag;
        EXPECT_GE(knob.high, defaults.*knob.member) << knob.flag;
        Rules rules;
        rules.*knob.member = 42;
        int changed = 0;
        for (const RuleKnob& other : kRuleKnobs) {
            changed += rules.*other.member != defaults.*other.member ? 1 : 0;
        }
        EXPECT_EQ(changed, 1) << knob.flag;
    }
}

// The engine refuses a value below each knob's least, and names the knob.
TEST(RuleKnobs, ValidateRulesRefusesEachBelowItsLeast) {
    EXPECT_EQ(ValidateRules(Rules{}), "");
    for (const RuleKnob& knob : kRuleKnobs) {
        Rules rules;
        rules.*knob.member = knob.low;
        EXPECT_EQ(ValidateRules(rules), "") << knob.flag;
        rules.*knob.member = knob.low - 1;
        EXPECT_EQ(ValidateRules(rules),
                  std::string(knob.name) + " must be at least " + std::to_string(knob.low) + ", got " +
                      std::to_string(knob.low - 1));
    }
}

}  // namespace
}  // namespace Arena
