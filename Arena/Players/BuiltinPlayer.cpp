#include "Players/BuiltinPlayer.h"

#include <algorithm>

#include "Players/PlayerRegistry.h"

namespace Arena {

namespace {

const PlayerEntry* FindBuiltin(std::string_view spec) {
    const std::vector<PlayerEntry>& registry = PlayerRegistry();
    const auto entry = std::find_if(registry.begin(), registry.end(), [spec](const PlayerEntry& candidate) {
        return candidate.make != nullptr && candidate.spec == spec;
    });
    return entry == registry.end() ? nullptr : &*entry;
}

}  // namespace

bool IsBuiltinPlayer(std::string_view spec) {
    return FindBuiltin(spec) != nullptr;
}

std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id, int searchBudget) {
    const PlayerEntry* entry = FindBuiltin(spec);
    return entry == nullptr ? nullptr : entry->make(BuiltinSeat{rules, matchSeed, id, searchBudget});
}

}  // namespace Arena
