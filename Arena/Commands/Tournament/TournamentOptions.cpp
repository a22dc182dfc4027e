/*
 * Turns the words of a tournament command line into TournamentOptions, and merges a stored
 * tournament's words with those of a resume. Every option is first read as text into
 * RawTournament, then Convert checks and converts it, reporting problems as OptionError. A fresh
 * run also yields `arguments`, the words that fix the tournament; ParseStoredOptions sends such
 * words through the same parser again. ResumedOptions builds on that: it overlays the permitted
 * changes and parses the result once more, so a resumed tournament meets the same checks as a new
 * one.
 */
#include "Commands/Tournament/TournamentOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <set>

#include <CLI/CLI.hpp>

#include "Commands/OptionTable.h"
#include "Tournament/TournamentFile.h"

namespace Arena {

namespace {

/// With a sequential test and no --encounters: far more than any test of a
/// real difference needs, so reaching it means "too close to tell".
constexpr int kSprtDefaultEncounters = 20'000;

// The ranges are spelled out in ASCII, so the locale has no say; each byte of a non-ASCII letter
// fails.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// "." and ".." consist of permitted characters but mean folders in a path, so they are refused by
// hand.
bool IsName(const std::string& text) {
    return !text.empty() && text != "." && text != ".." && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

BotSpec ParseSpec(const std::string& spec) {
    const std::optional<BotSpec> bot = ParseBotSpec(spec);
    // A tournament starts its entrants itself, so its list of specs leaves 'remote' out.
    if (!bot) {
        FailOption("--bot", SpecProblem(spec, SpecChoice::STARTED));
    }
    if (bot->kind == PlayerKind::REMOTE) {
        FailOption("--bot", "a tournament starts its entrants itself; 'remote' cannot take part");
    }
    return *bot;
}

// An executable is named after its file without the folders, other kinds after their whole spec.
// Characters a name cannot hold become underscores: "my bot.py" gives "my_bot.py". What is still
// no name, such as an empty text or "..", becomes "bot".
std::string DerivedName(const BotSpec& bot) {
    std::string name = bot.kind == PlayerKind::EXEC ? bot.program.filename().string() : bot.spec;
    for (char& c : name) {
        c = IsNameCharacter(c) ? c : '_';
    }
    return IsName(name) ? name : "bot";
}

// Names come out unique, whether given or derived, and the entrants keep the order of the command
// line.
std::vector<Entrant> ParseEntrants(const std::vector<std::string>& texts) {
    std::vector<Entrant> entrants;
    std::set<std::string> names;
    for (const std::string& text : texts) {
        // Only the first '=' can end a name. "a=exec:/x" is named a; "exec:/x/a=b" is a plain
        // spec, as the text before its '=' holds a ':'; "my bot=exec:/x" and "=exec:/x" are
        // refused for their names.
        const std::size_t equals = text.find('=');
        Entrant entrant;
        const bool named = equals != std::string::npos && IsName(text.substr(0, equals));
        // A path may hold '=', but a spec never has one before its first ':'.
        if (equals != std::string::npos && !named && text.substr(0, equals).find(':') == std::string::npos) {
            FailOption("--bot", "the name '" + text.substr(0, equals) +
                                    "' is not a usable name: use letters, digits, '-', '_' and '.'");
        }
        entrant.bot = ParseSpec(named ? text.substr(equals + 1) : text);
        if (named) {
            entrant.name = text.substr(0, equals);
            if (names.contains(entrant.name)) {
                FailOption("--bot", "the name '" + entrant.name + "' is taken twice");
            }
        } else {
            // A clash of derived names is settled with a number: three entrants from bot.py become
            // bot.py, bot.py-2 and bot.py-3. A given name gets no such help, so one that repeats a
            // name derived earlier in the list is refused.
            const std::string base = DerivedName(entrant.bot);
            entrant.name = base;
            for (int suffix = 2; names.contains(entrant.name); ++suffix) {
                entrant.name = base + "-" + std::to_string(suffix);
            }
        }
        names.insert(entrant.name);
        entrants.push_back(std::move(entrant));
    }
    // Counted after the loop, so a faulty spec is reported before a wrong number of entrants.
    if (entrants.size() < static_cast<std::size_t>(kMinEntrants) ||
        entrants.size() > static_cast<std::size_t>(kMaxEntrants)) {
        FailOption("--bot", "a tournament takes " + std::to_string(kMinEntrants) + " to " +
                                std::to_string(kMaxEntrants) + " entrants, got " + std::to_string(entrants.size()));
    }
    return entrants;
}

/// The option words as given, before conversion.
struct RawTournament {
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
    /// The rule and map options and the limits of spawned bots.
    std::optional<TableOptions> table;
};

/// The options that fix a tournament, in the order tournament.json keeps
/// them; `seed` stands for the --seed given.
std::vector<GivenOption> GivenOptions(const RawTournament& raw, const std::string& seed) {
    // Holds the words as typed, not the converted values, and leaves out options that were not
    // given, so a default stays recognisable as one.
    std::vector<GivenOption> given;
    const auto add = [&given](const std::string& option, const std::string& value) {
        if (!value.empty()) {
            given.push_back({option, {value}});
        }
    };
    if (!raw.bots.empty()) {
        given.push_back({"--bot", raw.bots});
    }
    add("--seed", seed);
    add("--players", raw.players);
    add("--format", raw.format);
    add("--encounters", raw.encounters);
    // A rule or map option with an empty value is a flag and is kept with no values at all.
    for (const auto& [option, value] : raw.table->Given()) {
        given.push_back({option, value.empty() ? std::vector<std::string>{} : std::vector<std::string>{value}});
    }
    if (!raw.sprt.empty()) {
        given.push_back({"--sprt", raw.sprt});
    }
    // Kept for --resume, though they change neither the schedule nor its hash.
    add("--shard", raw.shard);
    add("--keep-replays", raw.keepReplays);
    return given;
}

/// The words of `options` on a command line: --bot once per entrant, the
/// others once with all their values.
std::vector<std::string> FlatOptions(const std::vector<GivenOption>& options) {
    std::vector<std::string> words;
    for (const GivenOption& given : options) {
        if (given.values.empty()) {
            words.push_back(given.option);  // a flag
        }
        // Two bots give --bot A --bot B, as --bot takes one value at a time, while a test gives
        // --sprt elo0=0 elo1=5 under a single --sprt.
        for (std::size_t value = 0; value < given.values.size(); ++value) {
            if (value == 0 || given.option == "--bot") {
                words.push_back(given.option);
            }
            words.push_back(given.values[value]);
        }
    }
    return words;
}

// inet_pton takes dotted IPv4 addresses and no host names, so "localhost" is refused. The address
// is in network order; after ntohl its first number sits in the top eight bits, which must be 127
// for loopback.
void CheckLoopbackHost(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
        FailOption("--host", "expected a loopback address such as 127.0.0.2, got '" + host + "'");
    }
}

/// --resume: the folder holds the rest, so only what may change is checked here.
void ConvertResume(const RawTournament& raw, TournamentOptions& options) {
    options.resume = raw.resume;
    options.resumeOnly = true;
    options.out = raw.resume;
    // Stays empty when --host was not given, which ResumedOptions takes to mean the default.
    options.match.host = raw.host;
    if (!raw.host.empty()) {
        CheckLoopbackHost(raw.host);
    }
    if (!raw.concurrency.empty()) {
        options.concurrency = ReadWholeNumber("--concurrency", raw.concurrency, 1, kMaxConcurrency);
    }
    // The number is checked and dropped: `resumeGiven` carries the word itself, and the merged
    // options convert it later. The same goes for the test below.
    if (!raw.encounters.empty()) {
        ReadWholeNumber("--encounters", raw.encounters, 1, kMaxEncounters);
    }
    if (!raw.sprt.empty()) {
        std::string error;
        if (!ParseSprt(raw.sprt, error)) {
            FailOption("--sprt", error);
        }
    }
    // The seed is passed as typed, possibly empty, so that a resume without --seed does not look
    // like a request for another one.
    options.resumeGiven = GivenOptions(raw, raw.seed);
    // GivenOptions leaves --out out, so it is added here for ResumedOptions to compare with the
    // resumed folder.
    if (!raw.out.empty()) {
        options.resumeGiven.push_back({"--out", {raw.out}});
    }
}

// The order matters: the entrants set the default number of seats, the seed must be settled before
// the schedule copies it, and the schedule is validated once its fields are filled. A failure
// leaves `options` partly filled.
void Convert(RawTournament& raw, const OptionsEnvironment& environment, TournamentOptions& options) {
    if (!raw.resume.empty()) {
        ConvertResume(raw, options);
        return;
    }
    options.entrants = ParseEntrants(raw.bots);

    // The clock's seed is settled once here and written into `arguments` below, so a tournament
    // started without --seed resumes with the same schedule.
    options.match.seed = raw.seed.empty() ? environment.clockSeed : ReadSeed("--seed", raw.seed);
    raw.table->ApplyTo(options.match);
    options.match.host = raw.host.empty() ? kDefaultFirstHost : raw.host;
    CheckLoopbackHost(options.match.host);

    options.schedule.entrants = static_cast<int>(options.entrants.size());
    // Without --players everyone sits in each match as far as the seats go: three entrants give
    // three seats, six give kMaxPlayers.
    options.schedule.players = std::min(options.schedule.entrants, kMaxPlayers);
    if (!raw.players.empty()) {
        options.schedule.players = ReadWholeNumber("--players", raw.players, kMinPlayers, kMaxPlayers);
    }
    if (!raw.format.empty()) {
        const std::optional<Format> format = ParseFormat(raw.format);
        if (!format) {
            FailOption("--format", "expected round-robin or gauntlet, got '" + raw.format + "'");
        }
        options.schedule.format = *format;
    }
    if (!raw.encounters.empty()) {
        options.schedule.encounters = ReadWholeNumber("--encounters", raw.encounters, 1, kMaxEncounters);
    }
    options.schedule.seed = options.match.seed;
    // Without --players the number of seats came from the entrants, so the message then blames
    // --bot.
    if (const std::string problem = ValidateScheduleOptions(options.schedule); !problem.empty()) {
        FailOption(raw.players.empty() ? "--bot" : "--players", problem);
    }
    if (!raw.concurrency.empty()) {
        options.concurrency = ReadWholeNumber("--concurrency", raw.concurrency, 1, kMaxConcurrency);
    }
    if (!raw.sprt.empty()) {
        std::string error;
        options.sprt = ParseSprt(raw.sprt, error);
        if (!options.sprt) {
            FailOption("--sprt", error);
        }
        if (options.entrants.size() != 2) {
            FailOption("--sprt", "needs exactly two entrants, got " + std::to_string(options.entrants.size()));
        }
        // Fills the length in `options` only; `raw.encounters` stays empty, and so the default
        // does not end up among the stored words.
        if (!options.schedule.encounters) {
            options.schedule.encounters = kSprtDefaultEncounters;
        }
    }
    // The check on the test's length must look at `raw.encounters`: by now the schedule holds a
    // number for every test, given or not.
    if (!raw.shard.empty()) {
        std::string error;
        const std::optional<Shard> shard = ParseShard(raw.shard, error);
        if (!shard) {
            FailOption("--shard", error);
        }
        options.shard = *shard;
        // A shard plays its whole share and leaves the test's decision to the
        // merge, so the length of the test must be chosen up front.
        if (options.sprt && shard->count > 1 && raw.encounters.empty()) {
            FailOption("--shard",
                       "with --sprt a shard plays all its encounters and only the merge decides: give --encounters");
        }
    }
    if (!raw.keepReplays.empty()) {
        if (raw.keepReplays != "all" && raw.keepReplays != "none") {
            FailOption("--keep-replays", "expected all or none, got '" + raw.keepReplays + "'");
        }
        options.keepReplays = raw.keepReplays == "all";
    }
    if (!raw.out.empty()) {
        options.out = raw.out;
    } else {
        options.out = std::filesystem::path("runs") / ("tournament-" + environment.dateTime);
    }

    // What fixes the tournament, for tournament.json and --resume: the output
    // folder, the concurrency and the hosts are left out.
    options.arguments = FlatOptions(GivenOptions(raw, std::to_string(options.match.seed)));
}

}  // namespace

// Looks at the first word alone; whether the rest parses is left to ParseTournamentOptions.
bool IsTournamentCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == kTournamentCommandName.name;
}

// Runs in two stages: the command line parser fills `raw`, then Convert gives the words their
// meaning. `run` becomes true only after both succeed; otherwise `message` and `exitCode` say why
// not, and the options are not to be used.
TournamentOptionsResult ParseTournamentOptions(const std::vector<std::string>& arguments,
                                               const OptionsEnvironment& environment) {
    const std::unique_ptr<CLI::App> app = MakeCommandLine({kTournamentCommandName});
    CLI::App* tournament = app->get_subcommand(kTournamentCommandName.name);
    tournament->footer(PlayerHelp(SpecChoice::STARTED));
    RawTournament raw;
    // Each --bot takes exactly one value, so several entrants need the option repeated.
    tournament
        ->add_option("--bot", raw.bots,
                     "an entrant, NAME=SPEC or SPEC: " + SpecList(SpecChoice::STARTED) + " (" +
                         std::to_string(kMinEntrants) + " to " + std::to_string(kMaxEntrants) + ")")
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
    // Takes one to four words after a single --sprt; ParseSprt judges what they say.
    tournament
        ->add_option("--sprt", raw.sprt,
                     "with two entrants, stop once the test decides: elo0=E0 elo1=E1 [alpha=A] [beta=B]")
        ->type_name("KEY=VALUE")
        ->expected(1, 4);
    tournament->add_option("--out", raw.out, "where the files go (default runs/tournament-<date-time>)")
        ->type_name("DIR");
    tournament
        ->add_option("--resume", raw.resume,
                     "continue the tournament in DIR; with --encounters N it plays on to N encounters, with --sprt it "
                     "evaluates the new test")
        ->type_name("DIR");
    tournament->add_option("--shard", raw.shard, "play only shard I of N (whole balanced blocks of encounters)")
        ->type_name("I/N");
    tournament->add_option("--keep-replays", raw.keepReplays, "all or none (default all)")->type_name("WHICH");
    tournament->add_option("--host", raw.host, "first loopback host of the matches (default 127.0.0.2)")
        ->type_name("ADDR");
    // Adds its options to the command, so it has to exist before the parse. The parser writes into
    // `raw` by reference, which therefore must stay in place until the parse is done.
    raw.table.emplace(*tournament, kTournamentCommand);

    TournamentOptionsResult result;
    if (!ParseCommandLine(*app, *tournament, "arena tournament", arguments, result.message, result.exitCode)) {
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

// The command's name is put in front because the stored words begin after it. The environment can
// be empty: the words Convert stores always hold --seed, so no clock is needed.
TournamentOptionsResult ParseStoredOptions(const std::vector<std::string>& stored,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {kTournamentCommandName.name};
    arguments.insert(arguments.end(), stored.begin(), stored.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    TournamentOptionsResult parsed = ParseTournamentOptions(arguments, {});
    if (!parsed.run) {
        parsed.exitCode = 2;
        parsed.message = "the stored options do not parse: " + parsed.message;
    }
    return parsed;
}

// Undoes FlatOptions: repeated --bot words gather into one option with several values, and a flag
// ends up with none. Words before the first option are dropped.
std::vector<GivenOption> GroupOptions(const std::vector<std::string>& arguments) {
    std::vector<GivenOption> options;
    GivenOption* current = nullptr;
    for (const std::string& word : arguments) {
        if (word.starts_with("--")) {
            const auto same = std::find_if(options.begin(), options.end(),
                                           [&word](const GivenOption& option) { return option.option == word; });
            // Adding an option can move the whole vector, but `current` is set anew in the same
            // statement, so it does not point at the old place.
            current = same != options.end() ? &*same : &options.emplace_back(GivenOption{word, {}});
        } else if (current != nullptr) {
            current->values.push_back(word);
        }
    }
    return options;
}

// Parses the stored words, overlays what the resume gave, parses the mix and then checks that the
// tournament did not shrink. Options the resume repeats with the same words pass; different ones
// are refused, save for those that may change.
TournamentOptionsResult ResumedOptions(const std::vector<std::string>& stored, const TournamentOptions& resume) {
    const std::string folder = resume.resume.string();
    TournamentOptionsResult result = ParseStoredOptions(stored);
    const auto refuse = [&result](const std::string& message) {
        result.run = false;
        result.exitCode = 2;
        result.message = "arena tournament: " + message;
        return result;
    };
    if (!result.run) {
        return refuse("--resume: " + result.message);
    }
    // Taken before anything is overlaid, for the comparison at the end. Without a stored number
    // the tournament is one pass of its format.
    const int storedEncounters =
        result.options.schedule.encounters.value_or(EncountersPerPass(result.options.schedule));
    std::vector<GivenOption> options = GroupOptions(stored);
    for (const GivenOption& given : resume.resumeGiven) {
        const auto kept = std::find_if(options.begin(), options.end(),
                                       [&given](const GivenOption& option) { return option.option == given.option; });
        if (given.option == "--out") {
            // The trailing separator makes "DIR" and "DIR/" one folder.
            std::error_code ignored;
            if (std::filesystem::weakly_canonical(std::filesystem::path(given.values.front()) / "", ignored) !=
                std::filesystem::weakly_canonical(resume.resume / "", ignored)) {
                return refuse("--out: a tournament is resumed in its own folder, " + folder + "; leave --out away");
            }
        } else if (given.option == "--encounters" || given.option == "--sprt") {
            // The new option replaces the old one with all its values. A stored --sprt with
            // alpha=0.01 loses that alpha unless the new --sprt gives it again.
            if (kept != options.end()) {
                *kept = given;
            } else {
                options.push_back(given);
            }
        } else if (kept == options.end() || *kept != given) {
            // Tells the user what the tournament was started with: either the stored words, such
            // as "with --players 3", or that the option was absent.
            std::string storedText = "without " + given.option + " (so with its default)";
            if (kept != options.end()) {
                storedText = "with";
                for (const std::string& word : FlatOptions({*kept})) {
                    storedText += " " + word;
                }
            }
            return refuse(given.option + ": the tournament in " + folder + " was started " + storedText +
                          "; a resumed tournament keeps its options except --encounters, --sprt, --concurrency "
                          "and --host");
        }
    }
    std::vector<std::string> arguments = {kTournamentCommandName.name};
    const std::vector<std::string> words = FlatOptions(options);
    arguments.insert(arguments.end(), words.begin(), words.end());
    // A second parse, rather than changes to the first result, puts the mix through all checks,
    // such as the two entrants a test needs, and makes `arguments` describe the tournament as it
    // goes on.
    result = ParseTournamentOptions(arguments, {});
    if (!result.run) {
        return result;
    }
    const int encounters = result.options.schedule.encounters.value_or(EncountersPerPass(result.options.schedule));
    // With 100 encounters stored, 80 is refused, while 100 or 150 goes on.
    if (encounters < storedEncounters) {
        return refuse("--encounters: the tournament in " + folder + " has " + std::to_string(storedEncounters) +
                      " encounters; resuming can add encounters, not take them away");
    }
    // The merged words name neither a folder nor a concurrency, so these come from the resume
    // itself and replace what the parse put there.
    result.options.resume = resume.resume;
    result.options.out = resume.resume;
    result.options.concurrency = resume.concurrency;
    // Without a host from the resume, the default first host that the parse filled in stays.
    if (!resume.match.host.empty()) {
        result.options.match.host = resume.match.host;
    }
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

// Shares the cores among the processes a match can need, at most one per seat. With 16 cores,
// three spawned entrants and two seats, that is 16 / 2 = 8 matches at once.
int DefaultConcurrency(const TournamentOptions& options, int cores) {
    int spawned = 0;
    for (const Entrant& entrant : options.entrants) {
        spawned += IsSpawned(entrant.bot.kind) ? 1 : 0;
    }
    const int perMatch = std::min(spawned, options.schedule.players);
    // Without spawned entrants there is nothing to divide by, so each core gets a match. Two cores
    // for four processes divide to 0, which is raised to one match.
    return std::max(1, perMatch == 0 ? cores : cores / perMatch);
}

}  // namespace Arena
