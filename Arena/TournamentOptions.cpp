/*
 * Turns the words of the tournament and merge subcommands into checked options, and works out
 * hosts and a default concurrency from them. CLI11 only sorts the words into strings; Convert then
 * gives them types, limits and defaults, borrowing the single-match parser for bot specs and game
 * rules. Errors inside the conversion travel as OptionError up to ParseTournamentOptions, which
 * makes them a message with exit status 2. Convert also records the words that fix a tournament,
 * and ParseStoredOptions feeds such a list through the same parser again, so what is recorded must
 * stay parseable.
 */
#include "TournamentOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <set>

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

// Has the same value as the limit in TournamentFile.h, which bounds the stored concurrency on
// reading. Raise both together, or a number accepted here could be refused when read back from a
// tournament file.
constexpr int kMaxConcurrency = 64;
constexpr int kMaxEncounters = 10'000'000;
/// With a sequential test and no --encounters: far more than any test of a
/// real difference needs, so reaching it means "too close to tell".
constexpr int kSprtDefaultEncounters = 20'000;

/// Thrown inside parsing only; ParseTournamentOptions turns it into exit status 2.
struct OptionError {
    // Names the option already, as in "--shard: ...". The subcommand's label is put in front where
    // the error is caught.
    std::string message;
};

[[noreturn]] void Fail(const std::string& option, const std::string& what) {
    throw OptionError{option + ": " + what};
}

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "12x" leaves stop short of end and fails. It skips no spaces and takes no leading plus, and a
// number too large for int comes back as an error rather than wrapped. Both limits are inclusive.
int ParseCount(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        Fail(option, "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", got '" +
                         text + "'");
    }
    return value;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// "." and ".." consist of permitted characters only, so they need a test of their own.
bool IsName(const std::string& text) {
    return !text.empty() && text != "." && text != ".." && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

/// The match parser already knows every SPEC and its error; a match of the
/// spec against an idle player borrows it.
BotSpec ParseSpec(const std::string& spec) {
    // The second bot is there to make a complete match; only the first one is used. The empty
    // environment suffices because nothing but the bot is kept from the result.
    const OptionsResult parsed = ParseOptions({"--bot", spec, "--bot", "idle"}, {});
    if (!parsed.run) {
        // Drops the first word of the match parser's message, since a tournament label is added
        // later. Without a space, find gives npos, npos + 1 is 0, and the message stays whole.
        throw OptionError{parsed.message.substr(parsed.message.find(' ') + 1)};
    }
    if (parsed.options.bots.front().kind == PlayerKind::REMOTE) {
        Fail("--bot", "a tournament starts its entrants itself; 'remote' cannot take part");
    }
    return parsed.options.bots.front();
}

// For a program only the file name counts, not its folder: a program file "my bot.sh" gives
// "my_bot.sh". A result that is empty, "." or ".." is replaced by "bot". The name need not be
// unique; ParseEntrants sees to that.
std::string DerivedName(const BotSpec& bot) {
    std::string name = bot.kind == PlayerKind::EXEC ? bot.program.filename().string() : bot.spec;
    for (char& c : name) {
        c = IsNameCharacter(c) ? c : '_';
    }
    return IsName(name) ? name : "bot";
}

std::vector<Entrant> ParseEntrants(const std::vector<std::string>& texts) {
    std::vector<Entrant> entrants;
    std::set<std::string> names;
    for (const std::string& text : texts) {
        const std::size_t equals = text.find('=');
        Entrant entrant;
        // An equals sign alone does not make a name, since a path may contain one. In
        // "exec:/opt/a=b" the part before the sign holds ':' and '/', so it is no name and the
        // whole text is taken as the spec.
        const bool named = equals != std::string::npos && IsName(text.substr(0, equals));
        entrant.bot = ParseSpec(named ? text.substr(equals + 1) : text);
        if (named) {
            entrant.name = text.substr(0, equals);
            // A name the user chose is never altered, so a clash is an error, also with a name
            // derived for an earlier entrant.
            if (names.contains(entrant.name)) {
                Fail("--bot", "the name '" + entrant.name + "' is taken twice");
            }
        } else {
            const std::string base = DerivedName(entrant.bot);
            entrant.name = base;
            // Three entrants given as "idle" become idle, idle-2 and idle-3. The loop tests
            // against all names so far, so a suffix that an earlier entrant already has is
            // skipped.
            for (int suffix = 2; names.contains(entrant.name); ++suffix) {
                entrant.name = base + "-" + std::to_string(suffix);
            }
        }
        names.insert(entrant.name);
        entrants.push_back(std::move(entrant));
    }
    if (entrants.size() < static_cast<std::size_t>(kMinEntrants) ||
        entrants.size() > static_cast<std::size_t>(kMaxEntrants)) {
        Fail("--bot", "a tournament takes " + std::to_string(kMinEntrants) + " to " + std::to_string(kMaxEntrants) +
                          " entrants, got " + std::to_string(entrants.size()));
    }
    return entrants;
}

/// The option words as given, before conversion.
struct RawTournament {
    // An empty list or string stands for an option that was not given; Convert relies on this to
    // choose defaults.
    std::vector<std::string> bots;
    std::vector<std::string> sprt;
    std::string players;
    std::string format;
    std::string encounters;
    std::string concurrency;
    std::string seed;
    std::string out;
    std::string resume;
    std::string shard;
    std::string keepReplays;
    std::string host;
    /// The rule and map options, handed on to the match parser as they are.
    std::vector<std::pair<std::string, std::string*>> rules;
    // The rules list above points at these strings, so the struct must stay where it is once that
    // list is filled: a copy's pointers would still lead to the first one's strings.
    std::string map, blocks, mapFile, tickMs, maxTicks, bombTimer, blast, maxBombs, searchBudget;
};

// Takes one of two ways. A resume without bots sets just the folder, the host and the concurrency
// and leaves the rest of the options as they were; otherwise everything is converted, and the
// first problem found throws. The order matters further down, since later steps use the entrants,
// the match seed and the schedule set earlier.
void Convert(RawTournament& raw, const OptionsEnvironment& environment, TournamentOptions& options) {
    options.resume = raw.resume;
    options.resumeOnly = !raw.resume.empty() && raw.bots.empty();
    if (options.resumeOnly) {
        options.out = raw.resume;
        // Stays empty when no host was given, unlike below, where the default is filled in.
        options.match.host = raw.host;
        if (!raw.concurrency.empty()) {
            options.concurrency = ParseCount("--concurrency", raw.concurrency, 1, kMaxConcurrency);
        }
        return;
    }
    options.entrants = ParseEntrants(raw.bots);

    // Two idle players stand in for the entrants so that the match parser accepts the line and
    // checks the rules and the seed. Only rules that were given are passed on, which leaves their
    // defaults to that parser.
    std::vector<std::string> matchArguments = {"--bot", "idle", "--bot", "idle", "--seed"};
    matchArguments.push_back(raw.seed.empty() ? std::to_string(environment.clockSeed) : raw.seed);
    for (const auto& [option, value] : raw.rules) {
        if (!value->empty()) {
            matchArguments.push_back(option);
            matchArguments.push_back(*value);
        }
    }
    const OptionsResult match = ParseOptions(matchArguments, environment);
    if (!match.run) {
        throw OptionError{match.message.substr(match.message.find(' ') + 1)};
    }
    // The bots in these match options are the idle placeholders; the real ones are in
    // options.entrants.
    options.match = match.options;
    options.match.watch = false;
    options.match.port = 54321;
    options.match.host = raw.host.empty() ? kDefaultFirstHost : raw.host;
    in_addr address{};
    if (inet_pton(AF_INET, options.match.host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
        Fail("--host", "expected a loopback address such as 127.0.0.2, got '" + options.match.host + "'");
    }

    options.schedule.entrants = static_cast<int>(options.entrants.size());
    // By default all entrants sit in each match, up to kMaxPlayers seats.
    options.schedule.players = std::min(options.schedule.entrants, kMaxPlayers);
    if (!raw.players.empty()) {
        options.schedule.players = ParseCount("--players", raw.players, kMinPlayers, kMaxPlayers);
    }
    if (!raw.format.empty()) {
        const std::optional<Format> format = ParseFormat(raw.format);
        if (!format) {
            Fail("--format", "expected round-robin or gauntlet, got '" + raw.format + "'");
        }
        options.schedule.format = *format;
    }
    if (!raw.encounters.empty()) {
        options.schedule.encounters = ParseCount("--encounters", raw.encounters, 1, kMaxEncounters);
    }
    // Uses the seed as the match parser read it, so the schedule and the recorded arguments share
    // one number even when it came from the clock.
    options.schedule.seed = options.match.seed;
    if (const std::string problem = ValidateScheduleOptions(options.schedule); !problem.empty()) {
        // Without --players the number of seats follows from the entrants, so the message blames
        // the option the user did give.
        Fail(raw.players.empty() ? "--bot" : "--players", problem);
    }
    if (!raw.concurrency.empty()) {
        options.concurrency = ParseCount("--concurrency", raw.concurrency, 1, kMaxConcurrency);
    }
    if (!raw.sprt.empty()) {
        std::string error;
        options.sprt = ParseSprt(raw.sprt, error);
        if (!options.sprt) {
            Fail("--sprt", error);
        }
        if (options.entrants.size() != 2) {
            Fail("--sprt", "needs exactly two entrants, got " + std::to_string(options.entrants.size()));
        }
        // Applies only when --encounters was not given; a number the user gave stands, also with a
        // test.
        if (!options.schedule.encounters) {
            options.schedule.encounters = kSprtDefaultEncounters;
        }
    }
    if (!raw.shard.empty()) {
        std::string error;
        const std::optional<Shard> shard = ParseShard(raw.shard, error);
        if (!shard) {
            Fail("--shard", error);
        }
        options.shard = *shard;
    }
    if (!raw.keepReplays.empty()) {
        if (raw.keepReplays != "all" && raw.keepReplays != "none") {
            Fail("--keep-replays", "expected all or none, got '" + raw.keepReplays + "'");
        }
        options.keepReplays = raw.keepReplays == "all";
    }
    // A folder to resume takes precedence over --out.
    if (!raw.resume.empty()) {
        options.out = raw.resume;
    } else if (!raw.out.empty()) {
        options.out = raw.out;
    } else {
        options.out = std::filesystem::path("runs") / ("tournament-" + environment.dateTime);
    }

    // What fixes the tournament, for tournament.json and --resume: the output
    // folder, the concurrency and the hosts are left out.
    for (const std::string& bot : raw.bots) {
        // The words are kept as given and in order, so parsing them again derives the same names:
        // two plain "idle" entrants become idle and idle-2 each time.
        options.arguments.insert(options.arguments.end(), {"--bot", bot});
    }
    // Written even when the user gave no seed. A seed taken from the clock would otherwise differ
    // the next time the list is parsed.
    options.arguments.insert(options.arguments.end(), {"--seed", std::to_string(options.match.seed)});
    // Only options that were given are recorded, as typed. A default is worked out anew when the
    // list is parsed, so changing one, kSprtDefaultEncounters for example, also changes what a
    // recorded list without that option means.
    const std::vector<std::pair<std::string, std::string*>> shaping = {
        {"--players", &raw.players}, {"--format", &raw.format}, {"--encounters", &raw.encounters}};
    for (const auto& [option, value] : shaping) {
        if (!value->empty()) {
            options.arguments.insert(options.arguments.end(), {option, *value});
        }
    }
    for (const auto& [option, value] : raw.rules) {
        if (!value->empty()) {
            options.arguments.insert(options.arguments.end(), {option, *value});
        }
    }
    if (!raw.sprt.empty()) {
        // The option is written once with all its words after it, matching the one to four values
        // it is declared to take.
        options.arguments.push_back("--sprt");
        options.arguments.insert(options.arguments.end(), raw.sprt.begin(), raw.sprt.end());
    }
    // Kept for --resume, though they change neither the schedule nor its hash.
    for (const auto& [option, value] :
         {std::pair{"--shard", &raw.shard}, std::pair{"--keep-replays", &raw.keepReplays}}) {
        if (!value->empty()) {
            options.arguments.insert(options.arguments.end(), {option, *value});
        }
    }
}

/// Parses `arguments` (the subcommand's name first) with `app`. False after
/// --help, with the help text in `message`, or after an error, with a one-line
/// message that starts with `label` and exit status 2.
bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode) {
    // CLI11 parses the arguments back to front.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // Help is caught before ParseError because CLI11 derives CallForHelp from it; the other
        // way round, asking for help would end as an error. The help branch leaves exitCode as the
        // caller set it.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        message = command.parsed() ? command.help() : app.help();
        return false;
    } catch (const CLI::ParseError& error) {
        exitCode = 2;
        message = label + ": " + OneLine(error.what());
        return false;
    }
    return true;
}

}  // namespace

bool IsTournamentCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "tournament";
}

// Declares the options, lets CLI11 fill the raw strings, then converts them. The result's run flag
// is set only after both steps succeed; on any other return the message says why, and exitCode is
// 2 if it was an error and not a request for help.
TournamentOptionsResult ParseTournamentOptions(const std::vector<std::string>& arguments,
                                               const OptionsEnvironment& environment) {
    CLI::App app{"Runs matches between bots and shows what happened.", "arena"};
    app.require_subcommand(1);
    CLI::App* tournament = app.add_subcommand("tournament", "Plays many rotated encounters and rates the entrants.");
    RawTournament raw;
    // The order has to match the help list further down, because the two are joined by index.
    raw.rules = {{"--map", &raw.map},        {"--blocks", &raw.blocks},      {"--map-file", &raw.mapFile},
                 {"--tick-ms", &raw.tickMs}, {"--max-ticks", &raw.maxTicks}, {"--bomb-timer", &raw.bombTimer},
                 {"--blast", &raw.blast},    {"--max-bombs", &raw.maxBombs}, {"--search-budget", &raw.searchBudget}};
    // Each --bot takes exactly one word and is repeated for more entrants. CLI11 would otherwise
    // let a list option go on taking the words that follow it.
    tournament
        ->add_option("--bot", raw.bots,
                     "an entrant, NAME=SPEC or SPEC: tulip, exec:PATH, idle, random, simple or search (2 to 16)")
        ->type_name("[NAME=]SPEC")
        ->allow_extra_args(false);
    tournament->add_option("--players", raw.players, "seats per match, 2 to 4 (default: entrants, at most 4)")
        ->type_name("N");
    tournament->add_option("--format", raw.format, "round-robin or gauntlet (default round-robin)")
        ->type_name("FORMAT");
    tournament
        ->add_option("--encounters", raw.encounters,
                     "encounters to play (default: one pass of the format; 20000 with --sprt)")
        ->type_name("N");
    tournament->add_option("--concurrency", raw.concurrency, "matches at once (default: from the cores)")
        ->type_name("K");
    tournament->add_option("--seed", raw.seed, "seed of the whole schedule (default: from the clock)")->type_name("S");
    // CLI11 checks only that one to four words follow; their keys and values are left to
    // ParseSprt.
    tournament
        ->add_option("--sprt", raw.sprt,
                     "with two entrants, stop once the test decides: elo0=E0 elo1=E1 [alpha=A] [beta=B]")
        ->type_name("KEY=VALUE")
        ->expected(1, 4);
    tournament->add_option("--out", raw.out, "where the files go (default runs/tournament-<date-time>)")
        ->type_name("DIR");
    tournament->add_option("--resume", raw.resume, "continue the interrupted tournament in DIR")->type_name("DIR");
    tournament->add_option("--shard", raw.shard, "play only the encounters whose index mod N is I")->type_name("I/N");
    tournament->add_option("--keep-replays", raw.keepReplays, "all or none (default all)")->type_name("WHICH");
    tournament->add_option("--host", raw.host, "first loopback host of the matches (default 127.0.0.2)")
        ->type_name("ADDR");
    const std::vector<std::pair<const char*, const char*>> ruleHelp = {
        {"--map", "generated map size (default 15x13)"},
        {"--blocks", "share of free tiles that get a block (default 0.6)"},
        {"--map-file", "a map drawn as text instead of generated ones"},
        {"--tick-ms", "the longest a tick waits for actions (default 100)"},
        {"--max-ticks", "ticks before a round ends in a draw (default 600)"},
        {"--bomb-timer", "ticks from laying a bomb to its blast (default 8)"},
        {"--blast", "reach of a blast in tiles (default 2)"},
        {"--max-bombs", "live bombs a player may have at once (default 1)"},
        {"--search-budget", SearchBudgetHelp().c_str()}};
    // Each option writes through the pointer into raw, and so Convert later finds the word under
    // the same index's name.
    for (std::size_t index = 0; index < ruleHelp.size(); ++index) {
        tournament->add_option(ruleHelp[index].first, *raw.rules[index].second, ruleHelp[index].second);
    }

    TournamentOptionsResult result;
    if (!ParseCommandLine(app, *tournament, "arena tournament", arguments, result.message, result.exitCode)) {
        return result;
    }
    try {
        Convert(raw, environment, result.options);
    } catch (const OptionError& error) {
        result.exitCode = 2;
        result.message = "arena tournament: " + error.message;
        return result;
    }
    result.run = true;
    return result;
}

// The stored list lacks the subcommand's name, so it is put in front. The environment can be empty
// because Convert records the seed, and so the clock is not needed. The extra words must not
// repeat a stored option that takes a single value, since CLI11 rejects one given twice.
TournamentOptionsResult ParseStoredOptions(const std::vector<std::string>& stored,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"tournament"};
    arguments.insert(arguments.end(), stored.begin(), stored.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    TournamentOptionsResult parsed = ParseTournamentOptions(arguments, {});
    if (!parsed.run) {
        // Set here for every failure, so even a stored help request counts as an error.
        parsed.exitCode = 2;
        parsed.message = "the stored options do not parse: " + parsed.message;
    }
    return parsed;
}

bool IsMergeCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "merge";
}

// Checks the command line only; whether the folders exist or belong to one tournament is not
// looked at here.
MergeOptionsResult ParseMergeOptions(const std::vector<std::string>& arguments) {
    CLI::App app{"Runs matches between bots and shows what happened.", "arena"};
    app.require_subcommand(1);
    CLI::App* merge = app.add_subcommand(
        "merge", "Puts the shards of one tournament (played with --shard I/N) together into one tournament folder.");
    std::string out;
    std::vector<std::string> shards;
    merge->add_option("--out", out, "where the merged tournament goes")->type_name("DIR")->required();
    merge->add_option("shards", shards, "the shards' --out folders")->type_name("SHARD_DIR")->required();
    MergeOptionsResult result;
    if (!ParseCommandLine(app, *merge, "arena merge", arguments, result.message, result.exitCode)) {
        return result;
    }
    // Being required means that --out must be given, not that its text holds anything, so an empty
    // one is refused separately.
    if (out.empty()) {
        result.exitCode = 2;
        result.message = "arena merge: --out: a folder is needed";
        return result;
    }
    result.options.out = out;
    result.options.shards.assign(shards.begin(), shards.end());
    result.run = true;
    return result;
}

std::string SlotHost(const std::string& firstHost, int slot) {
    in_addr address{};
    inet_pton(AF_INET, firstHost.c_str(), &address);
    address.s_addr = htonl(ntohl(address.s_addr) + static_cast<std::uint32_t>(slot));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Shares the cores among the processes that matches start. With 8 cores, 4 spawned entrants and 2
// seats, a match runs at most 2 of them, so 4 matches fit. If no entrant is spawned, each core
// gets a match, which also avoids dividing by zero; with fewer cores than processes per match the
// quotient is 0 and is raised to 1.
int DefaultConcurrency(const TournamentOptions& options, int cores) {
    int spawned = 0;
    for (const Entrant& entrant : options.entrants) {
        spawned += IsSpawned(entrant.bot.kind) ? 1 : 0;
    }
    const int perMatch = std::min(spawned, options.schedule.players);
    return std::max(1, perMatch == 0 ? cores : cores / perMatch);
}

}  // namespace Arena
