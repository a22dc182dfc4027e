#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/GameState.h"
#include "Players/BuiltinPlayer.h"

namespace Arena {

/// How one player of a match is driven; the registry says what each is.
enum class PlayerKind { TULIP, EXEC, REMOTE, IDLE, RANDOM, SIMPLE, SEARCH };

/// What a built-in may be told, per entrant, after its name in a SPEC
/// ("search:budget=200"); what a SPEC leaves out comes from the command's options.
struct BuiltinSettings {
    int searchBudget = kDefaultSearchBudget;
};

/// One setting a built-in takes: KEY=VALUE, a whole number from `least` to `most`.
struct BuiltinSetting {
    std::string_view key;
    std::string_view help;  ///< what the number is, for help and error texts
    int least;
    int most;
    int BuiltinSettings::*member;
};

/// What a built-in player is made from.
struct BuiltinSeat {
    const Rules& rules;
    std::uint64_t matchSeed = 0;
    int id = 0;
    BuiltinSettings settings;
};

/// One kind of player as a SPEC names it.
struct PlayerEntry {
    std::string_view spec;  ///< "simple"; "exec:PATH" for the program it takes
    PlayerKind kind;
    std::string_view help;  ///< its line in the list of players of a command's help
    /// Creates a built-in; nullptr for the players that connect over a socket.
    std::unique_ptr<BuiltinPlayer> (*make)(const BuiltinSeat& seat);
    std::vector<BuiltinSetting> settings = {};  ///< a built-in's, in the order help texts list them
};

/// Every kind of player, in the order help texts list them. A new built-in is
/// its file pair, its PlayerKind and one row here.
const std::vector<PlayerEntry>& PlayerRegistry();

/// True for the players that play in-process.
bool IsBuiltIn(PlayerKind kind);

/// True for the players the arena starts as child processes.
bool IsSpawned(PlayerKind kind);

/// Which players a list of SPECs names.
enum class SpecChoice {
    ANY,        ///< every kind: a match
    STARTED,    ///< every kind but remote: a tournament starts each entrant itself
    SPAWNED,    ///< the programs the arena starts: check-bot
};

/// The SPECs of `choice` as a help or error text says them:
/// "tulip, exec:PATH, remote, idle, random, simple or search".
std::string SpecList(SpecChoice choice);

/// The players of `choice`, one line each with its help, for the end of a
/// command's help.
std::string PlayerHelp(SpecChoice choice);

/// One `--bot SPEC`.
struct BotSpec {
    PlayerKind kind = PlayerKind::IDLE;
    std::string spec;               ///< the text as given, e.g. "exec:/usr/local/bin/bot" or "search:budget=200"
    std::filesystem::path program;  ///< EXEC only: the path after "exec:"
    /// A built-in's settings as the SPEC gives them, in the order given.
    std::vector<std::pair<const BuiltinSetting*, int>> settings;

    /// `defaults` with what the SPEC sets in place of theirs.
    BuiltinSettings SettingsOver(BuiltinSettings defaults) const;
    /// Whether the SPEC sets `member`, so that the command's option for it does not apply.
    bool Sets(int BuiltinSettings::*member) const;
};

/// Reads one SPEC of the registry: a name, for a built-in optionally followed
/// by ":KEY=VALUE,KEY=VALUE"; std::nullopt for anything else.
std::optional<BotSpec> ParseBotSpec(const std::string& text);

/// Why `text` is no SPEC of `choice`, as one line for an error: what is wrong
/// with a built-in's settings, naming the ones it takes, or else the SPECs
/// that `choice` accepts.
std::string SpecProblem(const std::string& text, SpecChoice choice);

}  // namespace Arena
