#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandLine.h"
#include "Match/MatchOptions.h"
#include "Tournament/Schedule.h"
#include "Tournament/Sprt.h"

namespace Arena {

/// `arena tournament ...`.
inline constexpr CommandName kTournamentCommandName{"tournament",
                                                    "Plays many rotated encounters and rates the entrants."};

/// Where a tournament's matches listen without --host: the next addresses
/// serve the other concurrent matches.
inline constexpr const char* kDefaultFirstHost = "127.0.0.2";

/// One `--bot [NAME=]SPEC` of a tournament.
struct Entrant {
    std::string name;
    BotSpec bot;
};

/// One option of the command line with its values as written; a repeated
/// option (--bot) gathers the values of every use.
struct GivenOption {
    std::string option;  ///< "--players"
    std::vector<std::string> values;

    friend bool operator==(const GivenOption&, const GivenOption&) = default;
};

/// The options of `arguments` ("--bot a --bot b --sprt elo0=0 elo1=5"), in
/// the order of their first use.
std::vector<GivenOption> GroupOptions(const std::vector<std::string>& arguments);

/// Every setting of `arena tournament`.
struct TournamentOptions {
    std::vector<Entrant> entrants;
    /// The rules, the map settings, the seed and the first host, as a match takes
    /// them; its bots, rounds and output are set per encounter.
    Options match;
    ScheduleOptions schedule;
    std::optional<int> concurrency;  ///< unset: chosen from the cores and the spawned bots
    std::optional<SprtOptions> sprt;
    std::filesystem::path out;
    std::filesystem::path resume;  ///< non-empty: continue the tournament in this folder
    /// --resume: the other settings come from the folder (ResumedOptions), and
    /// only the resume folder, the concurrency, the host and `resumeGiven` are set.
    bool resumeOnly = false;
    /// With --resume, the options given beside it besides --concurrency and --host.
    std::vector<GivenOption> resumeGiven;
    Shard shard;
    bool keepReplays = true;
    /// The options that fix what is played, with the seed made explicit: stored
    /// in tournament.json so that --resume can read them back.
    std::vector<std::string> arguments;
};

using TournamentOptionsResult = ParseOutcome<TournamentOptions>;

/// Whether the arguments (after the program name) ask for a subcommand rather
/// than a match: their first word is "tournament".
bool IsTournamentCommand(const std::vector<std::string>& arguments);

/// Parses the arguments after the program name, starting with "tournament".
/// Never throws: bad input gives exitCode 2 and a one-line message naming the option.
TournamentOptionsResult ParseTournamentOptions(const std::vector<std::string>& arguments,
                                               const OptionsEnvironment& environment);

/// Parses the options a tournament.json keeps, followed by `extra` arguments.
/// When they do not parse (an arena of another version wrote them), the
/// message says they are the stored ones.
TournamentOptionsResult ParseStoredOptions(const std::vector<std::string>& stored,
                                           const std::vector<std::string>& extra = {});

/// The options of the tournament resumed in `resume.resume`: those `stored`
/// in its tournament.json, with --encounters (never fewer than stored) and
/// --sprt as given beside --resume, and the given concurrency and host. Any
/// other option given must repeat its stored value; otherwise exitCode 2 and a
/// one-line message naming the option and the stored value. Never throws.
TournamentOptionsResult ResumedOptions(const std::vector<std::string>& stored, const TournamentOptions& resume);

/// The hosts matches listen on: the first (--host, default 127.0.0.2) and the
/// next addresses, one per concurrent match.
std::string SlotHost(const std::string& firstHost, int slot);

/// Matches at once when --concurrency is not given: every core for built-in
/// players, otherwise the cores shared among the spawned bots of a match.
int DefaultConcurrency(const TournamentOptions& options, int cores);

}  // namespace Arena
