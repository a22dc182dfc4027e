#include "Players/PlayerRegistry.h"

#include <algorithm>

#include "Engine/SplitMix64.h"
#include "Players/IdlePlayer.h"
#include "Players/RandomPlayer.h"
#include "Players/SearchPlayer.h"
#include "Players/SimplePlayer.h"

namespace Arena {

namespace {

constexpr std::string_view kExecPrefix = "exec:";

bool Chosen(const PlayerEntry& entry, SpecChoice choice) {
    switch (choice) {
        case SpecChoice::ANY:
            return true;
        case SpecChoice::STARTED:
            return entry.kind != PlayerKind::REMOTE;
        case SpecChoice::SPAWNED:
            return IsSpawned(entry.kind);
    }
    return false;
}

std::unique_ptr<BuiltinPlayer> MakeIdle(const BuiltinSeat&) {
    return std::make_unique<IdlePlayer>();
}

std::unique_ptr<BuiltinPlayer> MakeRandom(const BuiltinSeat& seat) {
    // Each player draws its own numbers from the match seed and its id.
    return std::make_unique<RandomPlayer>(seat.rules,
                                          SplitMix64(seat.matchSeed ^ SplitMix64(static_cast<std::uint64_t>(seat.id))));
}

std::unique_ptr<BuiltinPlayer> MakeSimple(const BuiltinSeat& seat) {
    return std::make_unique<SimplePlayer>(seat.rules);
}

std::unique_ptr<BuiltinPlayer> MakeSearch(const BuiltinSeat& seat) {
    return std::make_unique<SearchPlayer>(seat.rules, seat.searchBudget);
}

}  // namespace

const std::vector<PlayerEntry>& PlayerRegistry() {
    static const std::vector<PlayerEntry> registry = {
        {"tulip", PlayerKind::TULIP, "the tulip bot beside the arena (ARENA_TULIP names another)", nullptr},
        {"exec:PATH", PlayerKind::EXEC, "any program, started with the host and the port as its two arguments",
         nullptr},
        {"remote", PlayerKind::REMOTE, "a client that connects by itself", nullptr},
        {"idle", PlayerKind::IDLE, "built-in: never acts", MakeIdle},
        {"random", PlayerKind::RANDOM, "built-in: random legal moves, now and then a bomb", MakeRandom},
        {"simple", PlayerKind::SIMPLE,
         "built-in: leaves threatened tiles, bombs blocks and opponents when it can get clear", MakeSimple},
        {"search", PlayerKind::SEARCH,
         "built-in: looks a few actions ahead on the arena's own rules (--search-budget)", MakeSearch},
    };
    return registry;
}

bool IsBuiltIn(PlayerKind kind) {
    const std::vector<PlayerEntry>& registry = PlayerRegistry();
    return std::any_of(registry.begin(), registry.end(),
                       [kind](const PlayerEntry& entry) { return entry.kind == kind && entry.make != nullptr; });
}

bool IsSpawned(PlayerKind kind) {
    return kind == PlayerKind::TULIP || kind == PlayerKind::EXEC;
}

std::string SpecList(SpecChoice choice) {
    std::vector<std::string_view> specs;
    for (const PlayerEntry& entry : PlayerRegistry()) {
        if (Chosen(entry, choice)) {
            specs.push_back(entry.spec);
        }
    }
    std::string text;
    for (std::size_t index = 0; index < specs.size(); ++index) {
        text += index == 0 ? "" : index + 1 == specs.size() ? " or " : ", ";
        text += specs[index];
    }
    return text;
}

std::string PlayerHelp(SpecChoice choice) {
    // The same columns as the options above it.
    constexpr std::size_t kColumn = 30;
    std::string text = "Players:";
    for (const PlayerEntry& entry : PlayerRegistry()) {
        if (Chosen(entry, choice)) {
            const std::string name = "\n  " + std::string(entry.spec);
            text += name + std::string(kColumn + 1 > name.size() ? kColumn + 1 - name.size() : 1, ' ') +
                    std::string(entry.help);
        }
    }
    return text;
}

std::optional<BotSpec> ParseBotSpec(const std::string& text) {
    BotSpec bot;
    bot.spec = text;
    if (text.starts_with(kExecPrefix)) {
        if (text.size() == kExecPrefix.size()) {
            return std::nullopt;
        }
        bot.kind = PlayerKind::EXEC;
        bot.program = text.substr(kExecPrefix.size());
        return bot;
    }
    for (const PlayerEntry& entry : PlayerRegistry()) {
        if (entry.kind != PlayerKind::EXEC && entry.spec == text) {
            bot.kind = entry.kind;
            return bot;
        }
    }
    return std::nullopt;
}

}  // namespace Arena
