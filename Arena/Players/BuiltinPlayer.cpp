/*
 * Tells whether a spec names a player that runs inside the arena, and creates it. Both functions
 * parse the spec and look for a registry row of the same kind that has a maker; without one the
 * answer is false or nullptr.
 */
#include "Players/BuiltinPlayer.h"

#include <algorithm>

#include "Players/PlayerRegistry.h"

namespace Arena {

namespace {

const PlayerEntry* BuiltinOf(const std::optional<BotSpec>& bot) {
    if (!bot) {
        return nullptr;
    }
    const std::vector<PlayerEntry>& registry = PlayerRegistry();
    const auto entry = std::find_if(registry.begin(), registry.end(), [&](const PlayerEntry& candidate) {
        return candidate.make != nullptr && candidate.kind == bot->kind;
    });
    return entry == registry.end() ? nullptr : &*entry;
}

}  // namespace

bool IsBuiltinPlayer(std::string_view spec) {
    return BuiltinOf(ParseBotSpec(std::string(spec))) != nullptr;
}

std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id, int searchBudget) {
    const std::optional<BotSpec> bot = ParseBotSpec(std::string(spec));
    const PlayerEntry* entry = BuiltinOf(bot);
    if (entry == nullptr) {
        return nullptr;
    }
    BuiltinSettings defaults;
    defaults.searchBudget = searchBudget;
    // A found entry implies that `bot` holds a value. Settings in the spec win:
    // "search:budget=200" gives 200 even when searchBudget is 1000.
    return entry->make(BuiltinSeat{rules, matchSeed, id, bot->SettingsOver(defaults)});
}

}  // namespace Arena
