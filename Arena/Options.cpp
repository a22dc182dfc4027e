#include "Options.h"

#include "Engine/MapGenerator.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <regex>
#include <sstream>

#include <CLI/CLI.hpp>

namespace Arena {

namespace {

constexpr int kMaxRounds = 1000000;
constexpr int kMaxTickMs = 60000;
constexpr int kMaxTicksLimit = 1000000;
constexpr int kMaxRuleValue = 1000;
constexpr double kMaxJoinTimeoutSeconds = 86400.0;
constexpr double kRemoteJoinTimeoutSeconds = 60.0;
constexpr int kMaxBotLimitMegabytes = 1024 * 1024;
// A bot needs a few processes (an interpreter's helpers, threads) to start at all.
constexpr int kMinBotProcesses = 4;
constexpr int kMaxBotProcesses = 100000;
// Its folder holds its logs from the start.
constexpr int kMinBotFiles = 8;
constexpr int kMaxBotFiles = 100000000;
constexpr double kMinBotCpus = 0.05;
constexpr double kMaxBotCpus = 1024.0;
constexpr std::uint64_t kMegabyte = 1024 * 1024;

/// Thrown inside parsing only; ParseOptions turns it into exit status 2.
struct OptionError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& option, const std::string& what) {
    throw OptionError{option + ": " + what};
}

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

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
    const std::optional<long long> value = ParseWhole<long long>(text);
    if (!value || *value < low || *value > high) {
        Fail(option, "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", got '" +
                         text + "'");
    }
    return static_cast<int>(*value);
}

double ParseReal(const std::string& option, const std::string& text, double low, double high) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The negated comparison also rejects NaN.
    if (text.empty() || error != std::errc() || stop != end || !(value >= low && value <= high)) {
        std::ostringstream range;
        range << "expected a number from " << low << " to " << high << ", got '" << text << "'";
        Fail(option, range.str());
    }
    return value;
}

std::uint64_t ParseMegabytes(const std::string& option, const std::string& text) {
    return static_cast<std::uint64_t>(ParseInt(option, text, 1, kMaxBotLimitMegabytes)) * kMegabyte;
}

BotSpec ParseBot(const std::string& text) {
    const std::optional<BotSpec> bot = ParseBotSpec(text);
    if (!bot) {
        Fail("--bot", "expected tulip, exec:PATH, remote, idle, random, simple or search, got '" + text + "'");
    }
    return *bot;
}

void ParseMapSize(const std::string& text, Options& options) {
    const std::size_t cross = text.find('x');
    const std::string what = "expected WIDTHxHEIGHT with sides from " + std::to_string(kMinGeneratedSide) + " to " +
                             std::to_string(kMaxMapSide) + ", got '" + text + "'";
    if (cross == std::string::npos) {
        Fail("--map", what);
    }
    const std::optional<int> width = ParseWhole<int>(text.substr(0, cross));
    const std::optional<int> height = ParseWhole<int>(text.substr(cross + 1));
    if (!width || !height || *width < kMinGeneratedSide || *width > kMaxMapSide || *height < kMinGeneratedSide ||
        *height > kMaxMapSide) {
        Fail("--map", what);
    }
    options.width = *width;
    options.height = *height;
}

/// The option words as given, before conversion, so every error can name its option.
struct RawOptions {
    std::vector<std::string> bots;
    std::string rounds;
    std::string seed;
    std::string map;
    std::string blocks;
    std::string mapFile;
    std::string tickMs;
    std::string maxTicks;
    std::string bombTimer;
    std::string blast;
    std::string maxBombs;
    std::string searchBudget;
    std::string host;
    std::string port;
    std::string joinTimeout;
    std::string botLogLimit;
    std::string botFileLimit;
    std::string botProcesses;
    std::string botMemory;
    std::string botDisk;
    std::string botFiles;
    std::string botCpus;
    bool noSandbox = false;
    std::string out;
    std::string checkReplay;
    std::optional<bool> watch;
};

void Convert(const RawOptions& raw, const OptionsEnvironment& environment, Options& options) {
    if (!raw.checkReplay.empty()) {
        options.checkReplay = raw.checkReplay;
    }
    const std::vector<std::string> bots =
        raw.bots.empty() ? std::vector<std::string>{"tulip", "tulip", "simple", "random"} : raw.bots;
    for (const std::string& bot : bots) {
        options.bots.push_back(ParseBot(bot));
    }
    if (options.bots.size() < static_cast<std::size_t>(kMinPlayers) ||
        options.bots.size() > static_cast<std::size_t>(kMaxPlayers)) {
        Fail("--bot", "a match takes " + std::to_string(kMinPlayers) + " to " + std::to_string(kMaxPlayers) +
                          " players, got " + std::to_string(options.bots.size()));
    }
    if (!raw.rounds.empty()) {
        options.rounds = ParseInt("--rounds", raw.rounds, 1, kMaxRounds);
    }
    options.seed = environment.clockSeed;
    if (!raw.seed.empty()) {
        const std::optional<std::uint64_t> seed = ParseWhole<std::uint64_t>(raw.seed);
        if (!seed) {
            Fail("--seed", "expected a whole number from 0 to 18446744073709551615, got '" + raw.seed + "'");
        }
        options.seed = *seed;
    }
    if (!raw.map.empty()) {
        ParseMapSize(raw.map, options);
    }
    if (!raw.blocks.empty()) {
        options.blocks = ParseReal("--blocks", raw.blocks, 0.0, 1.0);
    }
    if (!raw.mapFile.empty()) {
        options.mapFile = raw.mapFile;
    }
    if (!raw.tickMs.empty()) {
        options.tickMs = ParseInt("--tick-ms", raw.tickMs, 1, kMaxTickMs);
    }
    if (!raw.maxTicks.empty()) {
        options.rules.maxTicks = ParseInt("--max-ticks", raw.maxTicks, 1, kMaxTicksLimit);
    }
    if (!raw.bombTimer.empty()) {
        options.rules.bombTimer = ParseInt("--bomb-timer", raw.bombTimer, 1, kMaxRuleValue);
    }
    if (!raw.blast.empty()) {
        options.rules.blast = ParseInt("--blast", raw.blast, 0, kMaxRuleValue);
    }
    if (!raw.maxBombs.empty()) {
        options.rules.maxBombs = ParseInt("--max-bombs", raw.maxBombs, 1, kMaxRuleValue);
    }
    if (!raw.searchBudget.empty()) {
        options.searchBudget = ParseInt("--search-budget", raw.searchBudget, kMinSearchBudget, kMaxSearchBudget);
    }
    if (!raw.host.empty()) {
        in_addr address{};
        if (inet_pton(AF_INET, raw.host.c_str(), &address) != 1) {
            Fail("--host", "expected an IPv4 address such as 127.0.0.1, got '" + raw.host + "'");
        }
        options.host = raw.host;
    }
    if (!raw.port.empty()) {
        options.port = ParseInt("--port", raw.port, 0, 65535);
    }
    bool remote = false;
    for (const BotSpec& bot : options.bots) {
        remote = remote || bot.kind == PlayerKind::REMOTE;
    }
    options.joinTimeoutSeconds = remote ? kRemoteJoinTimeoutSeconds : kDefaultJoinTimeoutSeconds;
    if (!raw.joinTimeout.empty()) {
        options.joinTimeoutSeconds = ParseReal("--join-timeout", raw.joinTimeout, 0.0, kMaxJoinTimeoutSeconds);
    }
    if (!raw.botLogLimit.empty()) {
        options.botLimits.maxLogBytes = ParseMegabytes("--bot-log-limit", raw.botLogLimit);
    }
    if (!raw.botFileLimit.empty()) {
        options.botLimits.maxFileBytes = ParseMegabytes("--bot-file-limit", raw.botFileLimit);
    }
    if (!raw.botProcesses.empty()) {
        options.botLimits.maxProcesses = ParseInt("--bot-processes", raw.botProcesses, kMinBotProcesses, kMaxBotProcesses);
    }
    if (!raw.botMemory.empty()) {
        options.botLimits.maxMemoryBytes = ParseMegabytes("--bot-memory", raw.botMemory);
    }
    if (!raw.botDisk.empty()) {
        options.botLimits.maxDiskBytes = ParseMegabytes("--bot-disk", raw.botDisk);
    }
    if (!raw.botFiles.empty()) {
        options.botLimits.maxDiskFiles =
            static_cast<std::uint64_t>(ParseInt("--bot-files", raw.botFiles, kMinBotFiles, kMaxBotFiles));
    }
    if (!raw.botCpus.empty()) {
        options.botLimits.cpuMillicores =
            static_cast<int>(ParseReal("--bot-cpus", raw.botCpus, kMinBotCpus, kMaxBotCpus) * 1000.0 + 0.5);
    }
    options.sandbox = !raw.noSandbox;
    if (!raw.out.empty()) {
        options.out = raw.out;
        options.outGiven = true;
    } else {
        options.out = std::filesystem::path("runs") / environment.dateTime;
    }
    options.watch = raw.watch.value_or(environment.outputIsTerminal);
}

}  // namespace

std::string ExplainParseError(const std::string& what, const std::string& command) {
    const std::string text = OneLine(what);
    const std::string help = " (" + command + " --help lists the options)";
    std::smatch match;
    if (std::regex_match(text, match, std::regex(R"((\S+): At Most 1 required but received (\d+))"))) {
        return match.str(1) + ": given " + match.str(2) + " times; give it once";
    }
    if (std::regex_match(text, match, std::regex(R"((\S+) is required)"))) {
        return match.str(1) + " is missing" + help;
    }
    if (std::regex_match(text, match, std::regex(R"(The following arguments? (?:was|were) not expected: (.*))"))) {
        return "'" + match.str(1) + "' is neither an option nor the value of one" + help;
    }
    return text;
}

std::string TidyHelp(std::string help, const std::string& command) {
    const std::string usage = "Usage: ";
    const std::size_t at = help.find(usage);
    const std::size_t name = command.rfind(' ');
    if (at != std::string::npos && name != std::string::npos &&
        help.compare(at + usage.size(), command.size() - name - 1, command, name + 1) == 0) {
        help.insert(at + usage.size(), command.substr(0, name + 1));
    }
    // A negatable flag shows its default as "{false}"; spaces keep the columns.
    for (std::size_t flag = help.find("{false}"); flag != std::string::npos; flag = help.find("{false}", flag)) {
        help.replace(flag, 7, std::string(7, ' '));
    }
    return help;
}

bool ParseCommandLine(CLI::App& app, const CLI::App& command, const std::string& label,
                      const std::vector<std::string>& arguments, std::string& message, int& exitCode) {
    // CLI11 parses the arguments back to front.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        message = command.parsed() ? TidyHelp(command.help(), label) : TidyHelp(app.help(), "arena");
        return false;
    } catch (const CLI::ParseError& error) {
        exitCode = 2;
        message = label + ": " + ExplainParseError(error.what(), label);
        return false;
    }
    return true;
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    for (char& character : text) {
        if (character == '\n' || character == '\r') {
            character = ' ';
        }
    }
    return text;
}

const std::string& SearchBudgetHelp() {
    static const std::string kHelp = "engine ticks the search player simulates per decision, " +
                                     std::to_string(kMinSearchBudget) + " to " + std::to_string(kMaxSearchBudget) +
                                     " (default " + std::to_string(kDefaultSearchBudget) + ")";
    return kHelp;
}

bool IsBuiltIn(PlayerKind kind) {
    return kind == PlayerKind::IDLE || kind == PlayerKind::RANDOM || kind == PlayerKind::SIMPLE ||
           kind == PlayerKind::SEARCH;
}

bool IsSpawned(PlayerKind kind) {
    return kind == PlayerKind::TULIP || kind == PlayerKind::EXEC;
}

std::optional<BotSpec> ParseBotSpec(const std::string& text) {
    static constexpr std::string_view kExecPrefix = "exec:";
    BotSpec bot;
    bot.spec = text;
    if (text == "tulip") {
        bot.kind = PlayerKind::TULIP;
    } else if (text == "remote") {
        bot.kind = PlayerKind::REMOTE;
    } else if (text == "idle") {
        bot.kind = PlayerKind::IDLE;
    } else if (text == "random") {
        bot.kind = PlayerKind::RANDOM;
    } else if (text == "simple") {
        bot.kind = PlayerKind::SIMPLE;
    } else if (text == "search") {
        bot.kind = PlayerKind::SEARCH;
    } else if (text.starts_with(kExecPrefix) && text.size() > kExecPrefix.size()) {
        bot.kind = PlayerKind::EXEC;
        bot.program = text.substr(kExecPrefix.size());
    } else {
        return std::nullopt;
    }
    return bot;
}

OptionsResult ParseOptions(const std::vector<std::string>& arguments, const OptionsEnvironment& environment) {
    CLI::App app{"Runs a match between bots and shows what happened.", "arena"};
    app.footer("Tournaments: arena tournament --help. Putting a tournament's shards together: arena merge --help. "
               "Checking a bot of your own: arena check-bot --help.");
    RawOptions raw;
    app.add_option("--bot", raw.bots,
                   "a player: tulip, exec:PATH, remote, idle, random, simple or search (2 to 4; default: tulip tulip "
                   "simple random)")
        ->type_name("SPEC")
        ->allow_extra_args(false);
    app.add_option("--rounds", raw.rounds, "rounds in the match (default 3)")->type_name("N");
    app.add_option("--seed", raw.seed, "seed of the maps and the built-ins (default: from the clock)")->type_name("S");
    app.add_option("--map", raw.map, "generated map size (default 15x13)")->type_name("WxH");
    app.add_option("--blocks", raw.blocks, "share of free tiles that get a block (default 0.6)")->type_name("P");
    app.add_option("--map-file", raw.mapFile, "a map drawn as text instead of a generated one")->type_name("PATH");
    app.add_option("--tick-ms", raw.tickMs, "the longest a tick waits for actions (default 100)")->type_name("N");
    app.add_option("--max-ticks", raw.maxTicks, "ticks before a round ends in a draw (default 600)")->type_name("N");
    app.add_option("--bomb-timer", raw.bombTimer, "ticks from laying a bomb to its blast (default 8)")->type_name("N");
    app.add_option("--blast", raw.blast, "reach of a blast in tiles (default 2)")->type_name("N");
    app.add_option("--max-bombs", raw.maxBombs, "live bombs a player may have at once (default 1)")->type_name("N");
    app.add_option("--search-budget", raw.searchBudget, SearchBudgetHelp())->type_name("N");
    app.add_option("--host", raw.host, "address the arena listens on (default 127.0.0.1)")->type_name("ADDR");
    app.add_option("--port", raw.port, "port the arena listens on, 0 for any free one (default 54321)")->type_name("N");
    app.add_option("--join-timeout", raw.joinTimeout,
                   "seconds to wait for every player to join (default 10, 60 with a remote player)")
        ->type_name("S");
    app.add_option("--bot-log-limit", raw.botLogLimit,
                   "megabytes kept of each spawned bot's stdout.txt and stderr.txt (default 4)")
        ->type_name("MB");
    app.add_option("--bot-file-limit", raw.botFileLimit,
                   "largest file a spawned bot may write, in megabytes (default 64)")
        ->type_name("MB");
    app.add_option("--bot-processes", raw.botProcesses,
                   "processes and threads a spawned bot may have at once, in its sandbox (default 64)")
        ->type_name("N");
    app.add_option("--bot-memory", raw.botMemory,
                   "megabytes of memory all of a spawned bot's processes may use together, in its sandbox "
                   "(default 2048)")
        ->type_name("MB");
    app.add_option("--bot-disk", raw.botDisk,
                   "megabytes a spawned bot may keep in its folder and its /tmp, in its sandbox (default 256)")
        ->type_name("MB");
    app.add_option("--bot-files", raw.botFiles,
                   "files and folders a spawned bot may keep there, in its sandbox (default 10000)")
        ->type_name("N");
    app.add_option("--bot-cpus", raw.botCpus,
                   "cores of CPU time a spawned bot may use on average, in its sandbox (default 1)")
        ->type_name("X");
    app.add_flag("--no-sandbox", raw.noSandbox,
                 "run spawned bots without a sandbox, with the arena's own rights: only for bots you trust");
    app.add_option("--out", raw.out, "where results, replay and bot logs go (default runs/<date-time>)")
        ->type_name("DIR");
    bool watch = false;
    CLI::Option* watchOption = app.add_flag("--watch,!--no-watch", watch,
                                            "draw the game live in the terminal, or not (default: when "
                                            "standard output is a terminal)")
                                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--check-replay", raw.checkReplay, "re-run the rules over a recorded replay.jsonl")
        ->type_name("FILE");

    OptionsResult result;
    if (!ParseCommandLine(app, app, "arena", arguments, result.message, result.exitCode)) {
        return result;
    }
    if (watchOption->count() > 0) {
        raw.watch = watch;
    }
    try {
        Convert(raw, environment, result.options);
    } catch (const OptionError& error) {
        result.exitCode = 2;
        result.message = "arena: " + error.message;
        return result;
    }
    result.run = true;
    return result;
}

}  // namespace Arena
