#pragma once

#include <algorithm>
#include <array>

#include "Engine/GameState.h"

namespace Arena {

/// One number of the engine's rules as the outside names it: the command line
/// (its flag, which the tournament's hash also writes without the dashes), its
/// help and range, its key in a replay's header and its name in the engine's
/// own messages. The default is the one `Rules` declares.
struct RuleKnob {
    const char* flag;       ///< "--max-ticks"
    const char* valueName;  ///< "N"
    const char* help;       ///< the help line before its "(default ...)"
    int low;  ///< the least the engine takes
    int high;  ///< the most the command line takes
    int Rules::*member;
    const char* replayKey;  ///< "maxTicks"
    const char* name;       ///< "max ticks", as ValidateRules names it
};

/// Every number of `Rules`, in the order the command line lists them. A new
/// rule is one member of `Rules`, one row here and its use in the engine.
inline constexpr std::array<RuleKnob, 4> kRuleKnobs = {{
    {"--max-ticks", "N", "ticks before a round ends in a draw", 1, 1000000, &Rules::maxTicks, "maxTicks", "max ticks"},
    {"--bomb-timer", "N", "ticks from laying a bomb to its blast", 1, 1000, &Rules::bombTimer, "bombTimer",
     "bomb timer"},
    {"--blast", "N", "reach of a blast in tiles", 0, 1000, &Rules::blast, "blast", "blast reach"},
    {"--max-bombs", "N", "live bombs a player may have at once", 1, 1000, &Rules::maxBombs, "maxBombs", "max bombs"},
}};

/// The same rows in the order `Rules` declares its members: the order a
/// replay's header lists them and ValidateRules checks them.
inline const std::array<RuleKnob, kRuleKnobs.size()>& RuleKnobsInDeclaredOrder() {
    static const std::array<RuleKnob, kRuleKnobs.size()> sorted = [] {
        const Rules rules;
        const auto place = [&rules](const RuleKnob& knob) {
            return reinterpret_cast<const char*>(&(rules.*knob.member)) - reinterpret_cast<const char*>(&rules);
        };
        std::array<RuleKnob, kRuleKnobs.size()> knobs = kRuleKnobs;
        std::sort(knobs.begin(), knobs.end(),
                  [&place](const RuleKnob& a, const RuleKnob& b) { return place(a) < place(b); });
        return knobs;
    }();
    return sorted;
}

}  // namespace Arena
