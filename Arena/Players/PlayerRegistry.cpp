/*
 * Holds the table of player kinds and reads the SPEC texts that name them. ReadSpec does the
 * reading: it finds the row, hands what follows the colon to ReadSettings, and yields a BotSpec, a
 * specific problem, or neither. ParseBotSpec keeps the first of these and SpecProblem words the
 * failure. The lists and help texts are built from the same table, so a new row shows up in them
 * by itself. Parsed settings point into the table, which therefore has to stay unchanged for the
 * whole run.
 */
#include "Players/PlayerRegistry.h"

#include <algorithm>
#include <charconv>

#include "Engine/SplitMix64.h"
#include "Players/IdlePlayer.h"
#include "Players/RandomPlayer.h"
#include "Players/SearchPlayer.h"
#include "Players/SimplePlayer.h"

namespace Arena {

namespace {

constexpr std::string_view kExecPrefix = "exec:";

// STARTED drops only the remote player, which connects by itself; SPAWNED keeps the kinds that
// IsSpawned names.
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

// The makers share one signature so that a registry row can hold any of them; each takes from the
// seat only what its player's constructor needs.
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
    return std::make_unique<SearchPlayer>(seat.rules, seat.settings.searchBudget);
}

// The row a SPEC names before its settings; exec:PATH is read apart.
const PlayerEntry* NamedEntry(std::string_view name) {
    const std::vector<PlayerEntry>& registry = PlayerRegistry();
    const auto entry = std::find_if(registry.begin(), registry.end(), [name](const PlayerEntry& candidate) {
        return candidate.kind != PlayerKind::EXEC && candidate.spec == name;
    });
    return entry == registry.end() ? nullptr : &*entry;
}

// "budget=N (200 to 20000): what it is", one per setting.
std::string SettingsHelp(const PlayerEntry& entry) {
    std::string text;
    for (const BuiltinSetting& setting : entry.settings) {
        text += (text.empty() ? "" : "; ") + std::string(setting.key) + "=N (" + std::to_string(setting.least) +
                " to " + std::to_string(setting.most) + "): " + std::string(setting.help);
    }
    return text;
}

std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "200x" stops early, " 200" and "+200" do not start with
    // a digit or minus, and a value too large for int reports an error. "-5" does parse and is
    // left to the caller's range check.
    return text.empty() || error != std::errc() || stop != end ? std::nullopt : std::optional<int>(value);
}

// Reads the settings after a built-in's name and its ':' into `bot`: the
// first thing wrong with them, or nothing.
std::optional<std::string> ReadSettings(const PlayerEntry& entry, std::string_view text, BotSpec& bot) {
    const std::string name(entry.spec);
    if (entry.settings.empty()) {
        return name + " takes no settings, got '" + bot.spec + "'";
    }
    const std::string known = name + " takes " + SettingsHelp(entry);
    // `start` may equal the size, so that an empty item is still seen: "search:" and
    // "search:budget=200," both fail for want of KEY=VALUE. After the last item `start` is one
    // past the size, which ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "expected KEY=VALUE after '" + name + ":', got '" + std::string(item) + "': " + known;
        }
        const std::string_view key = item.substr(0, equals);
        const auto setting = std::find_if(entry.settings.begin(), entry.settings.end(),
                                          [key](const BuiltinSetting& candidate) { return candidate.key == key; });
        if (setting == entry.settings.end()) {
            return "unknown setting '" + std::string(key) + "': " + known;
        }
        // Comparing addresses is enough, since each setting exists once, in the registry.
        if (std::any_of(bot.settings.begin(), bot.settings.end(),
                        [&](const auto& given) { return given.first == &*setting; })) {
            return name + ":" + std::string(key) + " is given twice in '" + bot.spec + "'";
        }
        const std::optional<int> value = WholeNumber(item.substr(equals + 1));
        if (!value || *value < setting->least || *value > setting->most) {
            return name + ":" + std::string(key) + " must be a whole number from " + std::to_string(setting->least) +
                   " to " + std::to_string(setting->most) + ", got '" + std::string(item.substr(equals + 1)) + "'";
        }
        // Stores a pointer to the registry's setting, not a copy. When a later item fails, the
        // settings added so far remain in `bot`, and ReadSpec drops it.
        bot.settings.emplace_back(&*setting, *value);
    }
    return std::nullopt;
}

// A SPEC read, or what is wrong with a built-in's settings in it.
struct SpecReading {
    std::optional<BotSpec> bot;
    // Set only when a built-in's settings are wrong. With both members empty the text names no
    // player, and SpecProblem answers with the list of specs.
    std::optional<std::string> problem;
};

SpecReading ReadSpec(const std::string& text) {
    BotSpec bot;
    // Set before anything is read, because ReadSettings quotes it in its messages.
    bot.spec = text;
    // The prefix is tested before the text is split at a colon, so a program path may itself
    // contain one. "exec:" without a path is refused.
    if (text.starts_with(kExecPrefix)) {
        if (text.size() == kExecPrefix.size()) {
            return {};
        }
        bot.kind = PlayerKind::EXEC;
        bot.program = text.substr(kExecPrefix.size());
        return {bot, std::nullopt};
    }
    const std::size_t colon = text.find(':');
    const PlayerEntry* entry = NamedEntry(std::string_view(text).substr(0, colon));
    // A colon is accepted only after a built-in: "remote:x" is no spec at all, while "idle:x" goes
    // on to ReadSettings and is told that idle takes no settings.
    if (entry == nullptr || (colon != std::string::npos && entry->make == nullptr)) {
        return {};
    }
    bot.kind = entry->kind;
    if (colon != std::string::npos) {
        if (std::optional<std::string> problem = ReadSettings(*entry, std::string_view(text).substr(colon + 1), bot)) {
            return {std::nullopt, std::move(problem)};
        }
    }
    return {bot, std::nullopt};
}

}  // namespace

const std::vector<PlayerEntry>& PlayerRegistry() {
    // Built on the first call and constant from then on, so pointers to its rows and settings stay
    // valid. A null maker marks a player that is not built in, and the row order is the order of
    // the lists and the help.
    static const std::vector<PlayerEntry> registry = {
        {"tulip", PlayerKind::TULIP, "the tulip bot beside the arena (ARENA_TULIP names another)", nullptr},
        {"exec:PATH", PlayerKind::EXEC, "any program, started with the host and the port as its two arguments",
         nullptr},
        {"remote", PlayerKind::REMOTE, "a client that connects by itself", nullptr},
        {"idle", PlayerKind::IDLE, "built-in: never acts", MakeIdle},
        {"random", PlayerKind::RANDOM, "built-in: random legal moves, now and then a bomb", MakeRandom},
        {"simple", PlayerKind::SIMPLE,
         "built-in: leaves threatened tiles, bombs blocks and opponents when it can get clear", MakeSimple},
        {"search",
         PlayerKind::SEARCH,
         "built-in: looks a few actions ahead on the arena's own rules",
         MakeSearch,
         {{"budget", "engine ticks it simulates per decision (default --search-budget)", kMinSearchBudget,
           kMaxSearchBudget, &BuiltinSettings::searchBudget}}},
    };
    return registry;
}

bool IsBuiltIn(PlayerKind kind) {
    const std::vector<PlayerEntry>& registry = PlayerRegistry();
    return std::any_of(registry.begin(), registry.end(),
                       [kind](const PlayerEntry& entry) { return entry.kind == kind && entry.make != nullptr; });
}

bool IsSpawned(PlayerKind kind) {
    // These kinds are named by hand, whereas IsBuiltIn follows the table: a new kind that the
    // arena spawns has to be added here too.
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
        // The last of several specs is joined with " or ", the others with commas: SPAWNED gives
        // "tulip or exec:PATH".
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
            // The name's leading line break takes no column, hence the + 1: "\n  idle" has 7
            // characters and gets 31 - 7 = 24 spaces, so its help starts after 30 columns. A name
            // too long for the column gets one space.
            text += name + std::string(kColumn + 1 > name.size() ? kColumn + 1 - name.size() : 1, ' ') +
                    std::string(entry.help);
            if (!entry.settings.empty()) {
                text += "; " + std::string(entry.spec) + ":KEY=N,... sets " + SettingsHelp(entry);
            }
        }
    }
    return text;
}

BuiltinSettings BotSpec::SettingsOver(BuiltinSettings defaults) const {
    for (const auto& [setting, value] : settings) {
        // `member` is a pointer to a field of BuiltinSettings, so a new setting needs only its
        // field and its table entry, and no code here.
        defaults.*setting->member = value;
    }
    return defaults;
}

bool BotSpec::Sets(int BuiltinSettings::*member) const {
    return std::any_of(settings.begin(), settings.end(),
                       [member](const auto& given) { return given.first->member == member; });
}

std::optional<BotSpec> ParseBotSpec(const std::string& text) {
    return ReadSpec(text).bot;
}

std::string SpecProblem(const std::string& text, SpecChoice choice) {
    const SpecReading reading = ReadSpec(text);
    // The text is taken as refused already: a well-formed spec that `choice` rules out, such as
    // "remote" under STARTED, gets the list of expected specs too.
    return reading.problem ? *reading.problem : "expected " + SpecList(choice) + ", got '" + text + "'";
}

}  // namespace Arena
