/*
 * Maps four fixed names to new player objects that the caller owns. The name check and the factory
 * each spell out the names, so a new one must go into both.
 */
#include "Players/BuiltinPlayer.h"

#include "Engine/SplitMix64.h"

#include "Players/IdlePlayer.h"
#include "Players/RandomPlayer.h"
#include "Players/SearchPlayer.h"
#include "Players/SimplePlayer.h"

namespace Arena {

bool IsBuiltinPlayer(std::string_view spec) {
    return spec == "idle" || spec == "random" || spec == "simple" || spec == "search";
}

std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id, int searchBudget) {
    if (spec == "idle") {
        return std::make_unique<IdlePlayer>();
    }
    if (spec == "random") {
        // Hashing the id before the xor, and the result again, spreads neighbouring ids to
        // unrelated seeds, while the same match seed and id repeat the same sequence.
        return std::make_unique<RandomPlayer>(rules,
                                              SplitMix64(matchSeed ^ SplitMix64(static_cast<std::uint64_t>(id))));
    }
    if (spec == "simple") {
        return std::make_unique<SimplePlayer>(rules);
    }
    if (spec == "search") {
        return std::make_unique<SearchPlayer>(rules, searchBudget);
    }
    return nullptr;
}

}  // namespace Arena
