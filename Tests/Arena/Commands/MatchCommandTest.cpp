/*
 * Checks how command-line words become the options of a match. Most tests hand a list of words to
 * ParseOptions with a fixed environment, so defaults that come from the clock, the date or the
 * terminal are the same on each run. A good command line is judged by the parsed options, a
 * refused one by its exit code and message. The last two tests start the arena itself in a
 * temporary directory and make sure that a refusal ends with status 2 and leaves no runs folder
 * behind.
 */
#include "Commands/MatchCommand.h"

#include <gtest/gtest.h>

#include "Arena/ArenaProcess.h"

namespace Arena {
namespace {

// The fixed seed and date come back in the defaults: without --seed a match gets 424242, and
// without --out its folder is runs/2024-05-01_13-45-02. Only the terminal flag varies between
// tests, because it decides whether watching is on by default.
OptionsEnvironment Environment(bool terminal = false) {
    OptionsEnvironment environment;
    environment.outputIsTerminal = terminal;
    environment.clockSeed = 424242;
    environment.dateTime = "2024-05-01_13-45-02";
    return environment;
}

// Takes the words after the program name, with no command word in front. A refusal leaves run
// false and explains itself in message, which is why tests print message when they assert run.
OptionsResult Parse(const std::vector<std::string>& arguments, bool terminal = false) {
    return ParseOptions(arguments, Environment(terminal));
}

// An empty command line is valid and brings its own four bots, while a single --bot is refused
// further down. The numbers are written out here, so changing a default means changing this test
// too.
TEST(Options, ABareArenaPlaysTheDocumentedDefaults) {
    const OptionsResult result = Parse({});
    ASSERT_TRUE(result.run) << result.message;
    const Options& options = result.options;
    // An ASSERT stops the test here if the count is wrong; the lines below would otherwise index
    // past the end of the vector.
    ASSERT_EQ(options.bots.size(), 4U);
    EXPECT_EQ(options.bots[0].kind, PlayerKind::TULIP);
    EXPECT_EQ(options.bots[1].kind, PlayerKind::TULIP);
    EXPECT_EQ(options.bots[2].kind, PlayerKind::SIMPLE);
    EXPECT_EQ(options.bots[3].kind, PlayerKind::RANDOM);
    EXPECT_EQ(options.rounds, 3);
    // This is the clockSeed of Environment, not a constant of the parser.
    EXPECT_EQ(options.seed, 424242U);
    EXPECT_EQ(options.width, 15);
    EXPECT_EQ(options.height, 13);
    EXPECT_DOUBLE_EQ(options.blocks, 0.6);
    EXPECT_TRUE(options.mapFile.empty());
    EXPECT_EQ(options.tickMs, 100);
    EXPECT_EQ(options.rules.maxTicks, 600);
    EXPECT_EQ(options.rules.bombTimer, 8);
    EXPECT_EQ(options.rules.blast, 2);
    EXPECT_EQ(options.rules.maxBombs, 1);
    // Compared with the constant instead of a number, so the default budget can change without
    // touching this test.
    EXPECT_EQ(options.searchBudget, Arena::kDefaultSearchBudget);
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, 54321);
    EXPECT_DOUBLE_EQ(options.joinTimeoutSeconds, 10.0);
    // Limits are kept in bytes although the options take mebibytes: the default of 4 becomes 4 *
    // 1024 * 1024 = 4194304.
    EXPECT_EQ(options.botLimits.maxLogBytes, 4U * 1024 * 1024);
    EXPECT_EQ(options.botLimits.maxFileBytes, 64U * 1024 * 1024);
    EXPECT_EQ(options.out, std::filesystem::path("runs/2024-05-01_13-45-02"));
    // The folder is filled in either way, so outGiven is what tells a chosen folder from the dated
    // default.
    EXPECT_FALSE(options.outGiven);
    EXPECT_FALSE(options.watch);
    EXPECT_TRUE(options.checkReplay.empty());
}

// The words use both spellings of an option, "--bot X" and "--bot=X". Zero is a legal value for
// --blast and --port, unlike for --bomb-timer or --max-bombs, which refuse it in the bad cases
// below.
TEST(Options, ReadsEveryOption) {
    const OptionsResult result = Parse({"--bot",
                                        "exec:./my bot",
                                        "--bot=remote",
                                        "--bot",
                                        "search:budget=300",
                                        "--rounds",
                                        "12",
                                        "--seed",
                                        "18446744073709551615",
                                        "--map",
                                        "21x9",
                                        "--blocks",
                                        "0.25",
                                        "--map-file",
                                        "maps/a.txt",
                                        "--tick-ms",
                                        "20",
                                        "--max-ticks",
                                        "50",
                                        "--bomb-timer",
                                        "3",
                                        "--blast",
                                        "0",
                                        "--max-bombs",
                                        "2",
                                        "--search-budget",
                                        "900",
                                        "--host",
                                        "127.0.0.30",
                                        "--port",
                                        "0",
                                        "--join-timeout",
                                        "1.5",
                                        "--bot-log-limit",
                                        "10",
                                        "--bot-file-limit",
                                        "4096",
                                        "--out",
                                        "here",
                                        "--watch"});
    ASSERT_TRUE(result.run) << result.message;
    const Options& options = result.options;
    ASSERT_EQ(options.bots.size(), 3U);
    EXPECT_EQ(options.bots[0].kind, PlayerKind::EXEC);
    // The program is everything after "exec:", with its space kept, since the words arrive already
    // split. The spec keeps the whole text as typed.
    EXPECT_EQ(options.bots[0].program, std::filesystem::path("./my bot"));
    EXPECT_EQ(options.bots[0].spec, "exec:./my bot");
    EXPECT_EQ(options.bots[1].kind, PlayerKind::REMOTE);
    EXPECT_EQ(options.bots[2].kind, PlayerKind::SEARCH);
    EXPECT_TRUE(IsBuiltIn(options.bots[2].kind));
    EXPECT_EQ(options.rounds, 12);
    // The largest unsigned 64-bit number, 2^64 - 1. One more, 18446744073709551616, must be
    // refused rather than wrap to 0.
    EXPECT_EQ(options.seed, 18446744073709551615ULL);
    EXPECT_EQ(options.width, 21);
    EXPECT_EQ(options.height, 9);
    EXPECT_DOUBLE_EQ(options.blocks, 0.25);
    EXPECT_EQ(options.mapFile, std::filesystem::path("maps/a.txt"));
    EXPECT_EQ(options.tickMs, 20);
    EXPECT_EQ(options.rules.maxTicks, 50);
    EXPECT_EQ(options.rules.bombTimer, 3);
    EXPECT_EQ(options.rules.blast, 0);
    EXPECT_EQ(options.rules.maxBombs, 2);
    EXPECT_EQ(options.searchBudget, 900);
    // A bot's own setting wins over the one for the whole match: starting from 900, the spec
    // "search:budget=300" gives 300, while options.searchBudget itself stays 900.
    EXPECT_EQ(options.bots[2].SettingsOver({options.searchBudget}).searchBudget, 300);
    EXPECT_EQ(options.host, "127.0.0.30");
    EXPECT_EQ(options.port, 0);
    EXPECT_DOUBLE_EQ(options.joinTimeoutSeconds, 1.5);
    EXPECT_EQ(options.botLimits.maxLogBytes, 10U * 1024 * 1024);
    // 4096 MiB is 2^32 bytes, one more than 32 bits can hold, so the product needs the ULL suffix;
    // with a 32-bit unsigned literal it would wrap to 0.
    EXPECT_EQ(options.botLimits.maxFileBytes, 4096ULL * 1024 * 1024);
    EXPECT_EQ(options.out, std::filesystem::path("here"));
    EXPECT_TRUE(options.outGiven);
    EXPECT_TRUE(options.watch);
}

// This default depends on the bots, so it can be settled only once they are known. One remote
// player is enough to raise it from 10 to 60 seconds, and a given --join-timeout replaces it, as
// the 1.5 beside a remote bot above shows.
TEST(Options, JoinTimeoutDefaultsToAMinuteWithARemotePlayer) {
    EXPECT_DOUBLE_EQ(Parse({"--bot", "remote", "--bot", "idle"}).options.joinTimeoutSeconds, 60.0);
    EXPECT_DOUBLE_EQ(Parse({"--bot", "tulip", "--bot", "idle"}).options.joinTimeoutSeconds, 10.0);
}

// Without a flag the terminal decides; with both flags the later one wins. Wherever a flag is
// given, the terminal is set to the opposite of the expected answer, so the default alone cannot
// make the check pass.
TEST(Options, WatchFollowsTheTerminalUnlessTheLastFlagSaysOtherwise) {
    EXPECT_TRUE(Parse({}, true).options.watch);
    EXPECT_FALSE(Parse({}, false).options.watch);
    EXPECT_FALSE(Parse({"--no-watch"}, true).options.watch);
    EXPECT_TRUE(Parse({"--watch"}, false).options.watch);
    EXPECT_FALSE(Parse({"--watch", "--no-watch"}, true).options.watch);
    EXPECT_TRUE(Parse({"--no-watch", "--watch"}, false).options.watch);
}

// No --bot is needed here. A replay check also leaves run true, so it is the non-empty checkReplay
// path that sets it apart from a match.
TEST(Options, CheckReplayNeedsNothingElse) {
    const OptionsResult result = Parse({"--check-replay", "runs/x/replay.jsonl"});
    ASSERT_TRUE(result.run);
    EXPECT_EQ(result.options.checkReplay, std::filesystem::path("runs/x/replay.jsonl"));
}

// Help leaves run false just like an error does; only the exit code, 0 instead of 2, tells them
// apart.
TEST(Options, HelpListsTheOptionsAndExitsCleanly) {
    const OptionsResult result = Parse({"--help"});
    EXPECT_FALSE(result.run);
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--bot",        "--rounds",       "--seed",          "--map",
                               "--blocks",     "--map-file",     "--tick-ms",       "--max-ticks",
                               "--bomb-timer", "--blast",        "--max-bombs",     "--search-budget", "--host",
                               "--port",       "--join-timeout", "--bot-log-limit", "--bot-file-limit",
                               "--out",        "--watch",        "--no-watch",      "--check-replay"}) {
        EXPECT_NE(result.message.find(option), std::string::npos) << option;
    }
}

// Each case is matched by a piece of the message, so it can name just the flag or pin the exact
// wording.
TEST(Options, BadInputGivesOneLineNamingTheOptionAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  ///< what the message must mention
    };
    // Many values sit just outside a range: 199 and 20001 for a budget of 200 to 20000, 65536 for
    // a port, one or five bots where two to four are taken. "3x" must not be read as 3, and "nan"
    // needs care because it compares false with both ends of a range.
    const std::vector<Case> cases = {
        {{"--bot", "idle"}, "--bot"},
        {{"--bot", "idle", "--bot", "idle", "--bot", "idle", "--bot", "idle", "--bot", "idle"}, "--bot"},
        {{"--bot", "chess", "--bot", "idle"}, "--bot"},
        {{"--bot", "exec:", "--bot", "idle"}, "--bot"},
        {{"--rounds", "0"}, "--rounds"},
        {{"--rounds", "three"}, "--rounds"},
        {{"--rounds", "3x"}, "--rounds"},
        {{"--rounds"}, "--rounds"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "18446744073709551616"}, "--seed"},
        {{"--map", "15"}, "--map"},
        {{"--map", "15x"}, "--map"},
        {{"--map", "4x13"}, "--map"},
        {{"--map", "15x1001"}, "--map"},
        {{"--map", "-15x13"}, "--map"},
        {{"--blocks", "1.1"}, "--blocks"},
        {{"--blocks", "-0.1"}, "--blocks"},
        {{"--blocks", "nan"}, "--blocks"},
        {{"--tick-ms", "0"}, "--tick-ms"},
        {{"--max-ticks", "0"}, "--max-ticks"},
        {{"--bomb-timer", "0"}, "--bomb-timer"},
        {{"--blast", "-1"}, "--blast"},
        {{"--max-bombs", "0"}, "--max-bombs"},
        {{"--search-budget", "199"}, "--search-budget"},
        {{"--search-budget", "20001"}, "--search-budget"},
        {{"--bot", "Search", "--bot", "idle"}, "--bot"},
        {{"--bot", "search:budget=199", "--bot", "idle"}, "--bot: search:budget must be a whole number from 200"},
        {{"--bot", "search:depth=3", "--bot", "idle"}, "--bot: unknown setting 'depth': search takes budget=N"},
        {{"--bot", "idle:budget=300", "--bot", "idle"}, "--bot: idle takes no settings"},
        {{"--host", "localhost"}, "--host"},
        {{"--host", "127.0.0.256"}, "--host"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--join-timeout", "-1"}, "--join-timeout"},
        {{"--join-timeout", "soon"}, "--join-timeout"},
        {{"--bot-log-limit", "0"}, "--bot-log-limit"},
        {{"--bot-log-limit", "1.5"}, "--bot-log-limit"},
        {{"--bot-file-limit", "0"}, "--bot-file-limit"},
        {{"--bot-file-limit", "1048577"}, "--bot-file-limit"},
        {{"--frobnicate"}, "'--frobnicate' is neither an option nor the value of one (arena --help"},
        {{"stray"}, "stray"},
        // Quoted as typed, with the option that was probably meant.
        {{"--round", "3"}, "'--round 3' is neither an option nor the value of one; did you mean --rounds?"},
        {{"--bot", "idle", "--bot", "idle", "--tickms=5"}, "'--tickms=5' is neither an option nor the value of one; "
                                                            "did you mean --tick-ms?"},
        {{"--sed", "4", "--max-tick", "9"}, "'--sed 4 --max-tick 9' is neither an option nor the value of one; "
                                            "did you mean --seed?"},
    };
    for (const Case& c : cases) {
        const OptionsResult result = Parse(c.arguments);
        std::string shown;
        // All cases share the checks below, so the typed words are joined to show which one
        // failed.
        for (const std::string& argument : c.arguments) {
            shown += argument + " ";
        }
        EXPECT_FALSE(result.run) << shown;
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_NE(result.message.find(c.named), std::string::npos) << shown << "-> " << result.message;
        // The message has no newline at all, not even a last one; the program adds that when it
        // prints, as the next test counts.
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << shown << "-> " << result.message;
    }
}

// The same kind of refusal seen from outside: the arena runs in the temporary directory, where its
// output is found in arena-stdout.txt and arena-stderr.txt.
TEST(ArenaCommandLine, AnInvalidOptionStartsNothing) {
    TempDirectory directory;
    const int status = ArenaTest::RunArena({"--rounds", "0", "--bot", "tulip", "--bot", "idle"}, directory.Path());
    EXPECT_EQ(status, 2);
    const std::string errors = ArenaTest::ReadFile(directory.Path() / "arena-stderr.txt");
    EXPECT_NE(errors.find("--rounds"), std::string::npos) << errors;
    // One newline means one line of error, with no usage text after it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(ArenaTest::ReadFile(directory.Path() / "arena-stdout.txt"), "");
    // Without --out a match would use a folder under runs, so its absence shows that the options
    // are checked before anything is created.
    EXPECT_FALSE(std::filesystem::exists(directory.Path() / "runs"));
}

// These command lines are well formed and fail only because of the file they name, so the file has
// to be read and judged before the run folder is made.
TEST(ArenaCommandLine, AMapFileThatCannotBeUsedStartsNothing) {
    TempDirectory directory;
    // A map with the single spawn 1, though two bots are to play. The test asks only that the
    // error names --map-file, not which reason it gives.
    ArenaTest::WriteFile(directory.Path() / "one-spawn.txt", "+++++\n+1..+\n+...+\n+++++\n");
    // The second file is never written. Both rounds share one directory, so a runs folder left by
    // the first would also fail the second.
    for (const char* file : {"one-spawn.txt", "missing.txt"}) {
        const int status =
            ArenaTest::RunArena({"--map-file", file, "--bot", "idle", "--bot", "idle"}, directory.Path());
        EXPECT_EQ(status, 2) << file;
        const std::string errors = ArenaTest::ReadFile(directory.Path() / "arena-stderr.txt");
        EXPECT_NE(errors.find("--map-file"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(directory.Path() / "runs"));
    }
}

}  // namespace
}  // namespace Arena
