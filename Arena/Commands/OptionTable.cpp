/*
 * Holds the settings that the match, tournament and check-bot commands share, one row per flag,
 * each with its help text, the commands that take it and a setter that checks the text and writes
 * it into an Options. MakeTable builds the rows on the first OptionTable call. A TableOptions
 * registers its command's rows on a CLI11 app, CLI11's parse fills the entries' texts, and only
 * then do Given and ApplyTo have something to report. Values stay text until ApplyTo, so a number
 * out of range surfaces there, as an OptionError thrown through FailOption, and not while CLI11
 * parses.
 */
#include "Commands/OptionTable.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "Engine/MapGenerator.h"
#include "Engine/RuleKnobs.h"

namespace Arena {

namespace {

constexpr int kMaxRounds = 1000000;
constexpr int kMaxTickMs = 60000;
// One day, in seconds.
constexpr double kMaxJoinTimeoutSeconds = 86400.0;
// Counted in megabytes, so the highest limit is 1 TiB.
constexpr int kMaxBotLimitMegabytes = 1024 * 1024;
// A bot needs a few processes (an interpreter's helpers, threads) to start at all.
constexpr int kMinBotProcesses = 4;
constexpr int kMaxBotProcesses = 100000;
// Its folder holds its logs from the start.
constexpr int kMinBotFiles = 8;
constexpr int kMaxBotFiles = 100000000;
constexpr double kMinBotCpus = 0.05;
constexpr double kMaxBotCpus = 1024.0;
// The limits are held in bytes but typed and shown in megabytes: the help lines divide by this and
// ReadMegabytes multiplies by it.
constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr unsigned kMatchAndTournament = kMatchCommand | kTournamentCommand;
constexpr unsigned kMatchAndCheckBot = kMatchCommand | kCheckBotCommand;
// Spells out each bit, so a command added to CommandBit takes these rows only once it is added
// here too.
constexpr unsigned kEveryCommand = kMatchCommand | kTournamentCommand | kCheckBotCommand;

// Takes the text only when the number fills it completely: "12x" stops at the x and gives nullopt,
// as do an empty text, leading blanks, a plus sign and a value too large for Integer. A minus sign
// is accepted for signed types only.
template <typename Integer>
std::optional<Integer> ParseWhole(const std::string& text) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Both bounds are inclusive. The parser also understands "inf", which the range check then
// refuses. FailOption does not return, so the value handed back is in range.
double ReadReal(const std::string& option, const std::string& text, double low, double high) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The negated comparison also rejects NaN.
    if (text.empty() || error != std::errc() || stop != end || !(value >= low && value <= high)) {
        std::ostringstream range;
        range << "expected a number from " << low << " to " << high << ", got '" << text << "'";
        FailOption(option, range.str());
    }
    return value;
}

// The cast comes before the multiplication because the product does not fit an int: 4096 MB is
// already 4294967296 bytes, and the largest value allowed gives 2^40.
std::uint64_t ReadMegabytes(const std::string& option, const std::string& text) {
    return static_cast<std::uint64_t>(ReadWholeNumber(option, text, 1, kMaxBotLimitMegabytes)) * kMegabyte;
}

// Splits at the first lower-case x, so "20x30x4" leaves "30x4" as the height and is refused, as is
// a missing side. The options are written only after both sides have passed, so a refused size
// changes neither.
void ReadMapSize(const std::string& text, Options& options) {
    const std::size_t cross = text.find('x');
    const std::string what = "expected WIDTHxHEIGHT with sides from " + std::to_string(kMinGeneratedSide) + " to " +
                             std::to_string(kMaxMapSide) + ", got '" + text + "'";
    if (cross == std::string::npos) {
        FailOption("--map", what);
    }
    const std::optional<int> width = ParseWhole<int>(text.substr(0, cross));
    const std::optional<int> height = ParseWhole<int>(text.substr(cross + 1));
    if (!width || !height || *width < kMinGeneratedSide || *width > kMaxMapSide || *height < kMinGeneratedSide ||
        *height > kMaxMapSide) {
        FailOption("--map", what);
    }
    options.width = *width;
    options.height = *height;
}

/// A number as a help line states it: 0.6, 1, 2048.
template <typename Number>
std::string Shown(Number value) {
    // Stream output drops trailing zeros, where std::to_string would show 0.6 as 0.600000. Real
    // numbers are cut to six significant digits, which is enough for a help line.
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string WithDefault(const std::string& help, const std::string& value) {
    return help + " (default " + value + ")";
}

std::vector<OptionRow> MakeTable() {
    // The help lines quote these values, so a default changed in Options shows up in the help by
    // itself. The rows copy them into strings and keep no reference to this local.
    const Options defaults;
    const BotLimits& limits = defaults.botLimits;
    std::vector<OptionRow> rows = {
        {"--rounds", "N", WithDefault("rounds in the match", Shown(defaults.rounds)), kMatchCommand,
         [](const std::string& text, Options& options) {
             options.rounds = ReadWholeNumber("--rounds", text, 1, kMaxRounds);
         }},
        {"--seed", "S", "seed of the maps and the built-ins (default: from the clock)", kMatchCommand,
         [](const std::string& text, Options& options) { options.seed = ReadSeed("--seed", text); }},
        {"--map", "WxH",
         WithDefault("generated map size", Shown(defaults.width) + "x" + Shown(defaults.height)), kMatchAndTournament,
         ReadMapSize},
        {"--blocks", "P", WithDefault("share of free tiles that get a block", Shown(defaults.blocks)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) { options.blocks = ReadReal("--blocks", text, 0.0, 1.0); }},
        {"--map-file", "PATH", "a map drawn as text instead of a generated one", kMatchAndTournament,
         [](const std::string& text, Options& options) { options.mapFile = text; }},
        {"--tick-ms", "N", WithDefault("the longest a tick waits for actions", Shown(defaults.tickMs)), kEveryCommand,
         [](const std::string& text, Options& options) {
             options.tickMs = ReadWholeNumber("--tick-ms", text, 1, kMaxTickMs);
         }},
    };
    for (const RuleKnob& knob : kRuleKnobs) {
        // The same member pointer reads the default for the help and writes the parsed value. The
        // setter captures its own copy of the knob, because it runs long after the loop variable
        // is gone.
        rows.push_back({knob.flag, knob.valueName, WithDefault(knob.help, Shown(defaults.rules.*knob.member)),
                        kMatchAndTournament, [knob](const std::string& text, Options& options) {
                            options.rules.*knob.member = ReadWholeNumber(knob.flag, text, knob.low, knob.high);
                        }});
    }
    // Kept apart from the first rows so that the rule knobs land between --tick-ms and --host.
    // That place shows in the help, in what Given returns and in the order in which ApplyTo runs
    // the setters.
    const std::vector<OptionRow> rest = {
        {"--host", "ADDR", WithDefault("address the arena listens on", defaults.host), kMatchAndCheckBot,
         [](const std::string& text, Options& options) {
             // Used only to check the text, which is what gets stored. inet_pton with AF_INET
             // takes dotted IPv4 addresses alone, so a name such as localhost or an IPv6 address
             // is refused.
             in_addr address{};
             if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
                 FailOption("--host", "expected an IPv4 address such as 127.0.0.1, got '" + text + "'");
             }
             options.host = text;
         }},
        {"--port", "N", WithDefault("port the arena listens on, 0 for any free one", Shown(defaults.port)),
         kMatchAndCheckBot,
         [](const std::string& text, Options& options) { options.port = ReadWholeNumber("--port", text, 0, 65535); }},
        {"--join-timeout", "S",
         WithDefault("seconds to wait for every player to join",
                     Shown(kDefaultJoinTimeoutSeconds) + ", " + Shown(kRemoteJoinTimeoutSeconds) +
                         " with a remote player"),
         kMatchCommand,
         [](const std::string& text, Options& options) {
             options.joinTimeoutSeconds = ReadReal("--join-timeout", text, 0.0, kMaxJoinTimeoutSeconds);
         }},
        {"--bot-log-limit", "MB",
         WithDefault("megabytes kept of each spawned bot's stdout.txt and stderr.txt",
                     Shown(limits.maxLogBytes / kMegabyte)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxLogBytes = ReadMegabytes("--bot-log-limit", text);
         }},
        {"--bot-file-limit", "MB",
         WithDefault("largest file a spawned bot may write, in megabytes", Shown(limits.maxFileBytes / kMegabyte)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxFileBytes = ReadMegabytes("--bot-file-limit", text);
         }},
        {"--bot-processes", "N",
         WithDefault("processes and threads a spawned bot may have at once, in its sandbox",
                     Shown(limits.maxProcesses)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxProcesses =
                 ReadWholeNumber("--bot-processes", text, kMinBotProcesses, kMaxBotProcesses);
         }},
        {"--bot-memory", "MB",
         WithDefault("megabytes of memory all of a spawned bot's processes may use together, in its sandbox",
                     Shown(limits.maxMemoryBytes / kMegabyte)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxMemoryBytes = ReadMegabytes("--bot-memory", text);
         }},
        {"--bot-disk", "MB",
         WithDefault("megabytes a spawned bot may keep in its folder and its /tmp, in its sandbox",
                     Shown(limits.maxDiskBytes / kMegabyte)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxDiskBytes = ReadMegabytes("--bot-disk", text);
         }},
        {"--bot-files", "N",
         WithDefault("files and folders a spawned bot may keep there, in its sandbox", Shown(limits.maxDiskFiles)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.botLimits.maxDiskFiles =
                 static_cast<std::uint64_t>(ReadWholeNumber("--bot-files", text, kMinBotFiles, kMaxBotFiles));
         }},
        {"--bot-cpus", "X",
         WithDefault("cores of CPU time a spawned bot may use on average, in its sandbox",
                     Shown(limits.cpuMillicores / 1000.0)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             // Adding 0.5 before the cast rounds to the nearest thousandth of a core: 0.0506
             // becomes 50.6, then 51.1, then 51, where the cast alone would give 50. The largest
             // value, 1024000, fits an int.
             options.botLimits.cpuMillicores =
                 static_cast<int>(ReadReal("--bot-cpus", text, kMinBotCpus, kMaxBotCpus) * 1000.0 + 0.5);
         }},
        {"--search-budget", "N",
         WithDefault("engine ticks the search player simulates per decision, " + Shown(kMinSearchBudget) + " to " +
                         Shown(kMaxSearchBudget),
                     Shown(kDefaultSearchBudget)),
         kMatchAndTournament,
         [](const std::string& text, Options& options) {
             options.searchBudget = ReadWholeNumber("--search-budget", text, kMinSearchBudget, kMaxSearchBudget);
         }},
        {"--no-sandbox", "", "run spawned bots without a sandbox, with the arena's own rights: only for bots you trust",
         kEveryCommand, [](const std::string&, Options& options) { options.sandbox = false; }},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

}  // namespace

// Because this never returns, the readers can use a value right after their check, such as
// dereferencing an optional, without an else branch.
void FailOption(const std::string& option, const std::string& what) {
    throw OptionError{option + ": " + what};
}

// Parses as long long so that a number beyond int, such as 3000000000, is still read and then
// refused by the range. One beyond 64 bits fails the parse and gets the same message. The bounds
// are ints, so the final cast loses nothing.
int ReadWholeNumber(const std::string& option, const std::string& text, int low, int high) {
    const std::optional<long long> value = ParseWhole<long long>(text);
    if (!value || *value < low || *value > high) {
        FailOption(option, "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                               ", got '" + text + "'");
    }
    return static_cast<int>(*value);
}

// Reads straight into an unsigned type, so "-1" is refused and does not wrap round to the largest
// seed.
std::uint64_t ReadSeed(const std::string& option, const std::string& text) {
    const std::optional<std::uint64_t> seed = ParseWhole<std::uint64_t>(text);
    if (!seed) {
        FailOption(option, "expected a whole number from 0 to 18446744073709551615, got '" + text + "'");
    }
    return *seed;
}

// Built on the first call and unchanged afterwards. TableOptions keeps pointers to these rows,
// which stay valid because the vector is never modified.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = MakeTable();
    return table;
}

// Works in two passes because a growing vector moves its entries, which would leave CLI11 writing
// to a text that is no longer there. For the same reason m_entries must not change after this, and
// the object has to stay alive until the app has parsed. The app in turn owns the options that
// IsGiven asks.
TableOptions::TableOptions(CLI::App& app, CommandBit command) {
    for (const OptionRow& row : OptionTable()) {
        if ((row.commands & command) != 0) {
            m_entries.push_back({&row, {}, nullptr});
        }
    }
    // Bound only now: CLI11 keeps the address of each entry's text.
    for (Entry& entry : m_entries) {
        const OptionRow& row = *entry.row;
        // A flag gets no text to fill, so its entry's text stays empty and only the option's count
        // tells that it was given.
        entry.option = row.valueName.empty() ? app.add_flag(row.flag, row.help)
                                             : app.add_option(row.flag, entry.text, row.help)->type_name(row.valueName);
    }
}

// Decides for both Given and ApplyTo, so the two agree on which rows count. With --map-file "" the
// setter is not called and the field keeps the value it had.
bool TableOptions::IsGiven(const Entry& entry) {
    // An empty value counts as not given, as the match always took it.
    return entry.row->valueName.empty() ? entry.option->count() > 0 : !entry.text.empty();
}

// Returns the texts as typed, without checking them; a value that ApplyTo would refuse is listed
// here too.
std::vector<std::pair<std::string, std::string>> TableOptions::Given() const {
    std::vector<std::pair<std::string, std::string>> given;
    for (const Entry& entry : m_entries) {
        if (IsGiven(entry)) {
            given.emplace_back(entry.row->flag, entry.text);
        }
    }
    return given;
}

// Fields whose row was not given keep what the caller put there. When a setter throws, the rows
// before it have already been applied, so the options are then half changed.
void TableOptions::ApplyTo(Options& options) const {
    for (const Entry& entry : m_entries) {
        if (IsGiven(entry)) {
            entry.row->set(entry.text, options);
        }
    }
}

}  // namespace Arena
