/*
 * Checks how the tournament and merge command lines are read and how a stored tournament is
 * resumed. Parse puts the command word in front of the given words and calls
 * ParseTournamentOptions with a fixed environment. Resume goes a step further and passes that
 * result, together with the stored words in kStored, to ResumedOptions, which combines the two.
 * Good input is judged by the options it yields, bad input by exit code 2 and a message of one
 * line. Folders such as runs/t are only names here; no test creates them.
 */
#include "Commands/MatchCommand.h"
#include "Commands/Merge/MergeOptions.h"
#include "Commands/Tournament/TournamentOptions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Arena {
namespace {

// Both values come back in the defaults: 777 as the seed when --seed is missing, and the date as
// the end of the output folder's name.
OptionsEnvironment Environment() {
    OptionsEnvironment environment;
    environment.clockSeed = 777;
    environment.dateTime = "2024-05-01_13-45-02";
    return environment;
}

// The list is taken by value because the command word is inserted in front of it, where
// ParseTournamentOptions expects it.
TournamentOptionsResult Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tournament");
    return ParseTournamentOptions(arguments, Environment());
}

// Only the first word counts, so "tournament" as the value of --bot does not switch commands. An
// empty list has no first word and must simply give false.
TEST(TournamentOptions, OnlyTheTournamentWordChoosesTheSubcommand) {
    EXPECT_TRUE(IsTournamentCommand({"tournament", "--bot", "simple"}));
    EXPECT_FALSE(IsTournamentCommand({"--bot", "tournament"}));
    EXPECT_FALSE(IsTournamentCommand({}));
}

TEST(TournamentOptions, DefaultsFollowTheEntrants) {
    const TournamentOptionsResult result = Parse({"--bot", "simple", "--bot", "random", "--bot", "idle"});
    ASSERT_TRUE(result.run) << result.message;
    const TournamentOptions& options = result.options;
    ASSERT_EQ(options.entrants.size(), 3u);
    // Without --players, as many play in one match as there are entrants, here 3.
    EXPECT_EQ(options.schedule.players, 3);
    EXPECT_EQ(options.schedule.format, Format::ROUND_ROBIN);
    // Left unset rather than filled with a number, so a missing count can still be told from a
    // given one.
    EXPECT_FALSE(options.schedule.encounters);
    EXPECT_EQ(options.schedule.seed, 777u);
    // The seed is held in two places, the schedule and the match options, and both must carry the
    // same value.
    EXPECT_EQ(options.match.seed, 777u);
    // Differs from the default of a single match, which uses 127.0.0.1.
    EXPECT_EQ(options.match.host, "127.0.0.2");
    EXPECT_EQ(options.match.rules.maxTicks, 600);
    EXPECT_EQ(options.out, "runs/tournament-2024-05-01_13-45-02");
    EXPECT_TRUE(options.keepReplays);
    EXPECT_FALSE(options.sprt);
    // The second argument is the number of cores: three built-in bots on 2 cores give 2 matches at
    // once.
    EXPECT_EQ(DefaultConcurrency(options, 2), 2) << "built-ins use every core";
    // The seed is written out, so a resumed run plays the same schedule.
    EXPECT_EQ(options.arguments,
              (std::vector<std::string>{"--bot", "simple", "--bot", "random", "--bot", "idle", "--seed", "777"}));
}

// The same command line is parsed twice, first with an unknown option at its end. That shows the
// refusal comes from the extra option and not from the repeated bots.
TEST(TournamentOptions, NamesAreGivenOrDerivedAndUnique) {
    const TournamentOptionsResult result =
        Parse({"--bot", "new=exec:/opt/bots/tulip-new", "--bot", "exec:/opt/bots/tulip-new", "--bot", "simple", "--bot",
               "simple", "--bot", "tulip", "--players", "2", "--no-such-option"});
    EXPECT_FALSE(result.run) << "an unknown option is refused";
    const TournamentOptionsResult named =
        Parse({"--bot", "new=exec:/opt/bots/tulip-new", "--bot", "exec:/opt/bots/tulip-new", "--bot", "simple", "--bot",
               "simple", "--bot", "tulip", "--players", "2"});
    ASSERT_TRUE(named.run) << named.message;
    std::vector<std::string> names;
    for (const Entrant& entrant : named.options.entrants) {
        names.push_back(entrant.name);
    }
    // A name comes from the text before "=", else from the file name of the program, else from the
    // kind of bot. Since the first entrant is called "new", the second can have "tulip-new" to
    // itself; the second "simple" has to become "simple-2".
    EXPECT_EQ(names, (std::vector<std::string>{"new", "tulip-new", "simple", "simple-2", "tulip"}));
    EXPECT_EQ(named.options.entrants[0].bot.kind, PlayerKind::EXEC);
    EXPECT_EQ(named.options.entrants[0].bot.program, "/opt/bots/tulip-new");
    // Spawned programs need cores of their own, so 8 cores give 4 matches here, where built-in
    // bots get one match per core.
    EXPECT_EQ(DefaultConcurrency(named.options, 8), 4) << "two spawned bots share the cores";
}

// --sprt is followed by several words of the form key=value, which all belong to it until the next
// option starts.
TEST(TournamentOptions, TakesEveryOptionOfTheDesign) {
    const TournamentOptionsResult result =
        Parse({"--bot",       "a=simple", "--bot",        "b=random",  "--players",      "2",
               "--format",    "gauntlet", "--encounters", "50",        "--concurrency",  "3",
               "--seed",      "12",       "--sprt",       "elo0=0",    "elo1=20",        "beta=0.1",
               "--out",       "t",        "--shard",      "1/4",       "--keep-replays", "none",
               "--map",       "9x7",      "--blocks",     "0.3",       "--tick-ms",      "20",
               "--max-ticks", "90",       "--bomb-timer", "5",         "--blast",        "3",
               "--max-bombs", "2",        "--host",       "127.0.0.60", "--search-budget", "800"});
    ASSERT_TRUE(result.run) << result.message;
    const TournamentOptions& options = result.options;
    EXPECT_EQ(options.schedule.format, Format::GAUNTLET);
    EXPECT_EQ(options.schedule.encounters, 50);
    EXPECT_EQ(options.concurrency, 3);
    EXPECT_EQ(options.schedule.seed, 12u);
    // The test is optional, so it has to be present before the lines below may look inside it.
    ASSERT_TRUE(options.sprt);
    EXPECT_EQ(options.sprt->elo1, 20.0);
    // Exact comparison of doubles holds here because "0.1" read from text and the literal 0.1
    // round to the same value.
    EXPECT_EQ(options.sprt->beta, 0.1);
    EXPECT_EQ(options.out, "t");
    // The index must stay below the count: 1/4 is taken, while 4/4 is among the refused values
    // below.
    EXPECT_EQ(options.shard.index, 1);
    EXPECT_EQ(options.shard.count, 4);
    EXPECT_FALSE(options.keepReplays);
    EXPECT_EQ(options.match.width, 9);
    EXPECT_EQ(options.match.height, 7);
    EXPECT_EQ(options.match.blocks, 0.3);
    EXPECT_EQ(options.match.tickMs, 20);
    EXPECT_EQ(options.match.rules.maxTicks, 90);
    EXPECT_EQ(options.match.rules.bombTimer, 5);
    EXPECT_EQ(options.match.rules.blast, 3);
    EXPECT_EQ(options.match.rules.maxBombs, 2);
    EXPECT_EQ(options.match.searchBudget, 800);
    EXPECT_EQ(SlotHost(options.match.host, 3), "127.0.0.63");
}

TEST(TournamentOptions, HandsTheLimitsOfSpawnedBotsToItsMatches) {
    const TournamentOptionsResult result =
        Parse({"--bot", "simple", "--bot", "random", "--bot-log-limit", "8", "--bot-file-limit", "16"});
    ASSERT_TRUE(result.run) << result.message;
    // Given in mebibytes and kept in bytes, as for a single match: 8 becomes 8388608.
    EXPECT_EQ(result.options.match.botLimits.maxLogBytes, 8U * 1024 * 1024);
    EXPECT_EQ(result.options.match.botLimits.maxFileBytes, 16U * 1024 * 1024);
}

// Some values are bad only in context: "remote" is fine in a match but not in a tournament,
// --players 3 asks for more than the two entrants, and --sprt does not work with three. elo1 must
// lie above elo0, so 5 and 0 are refused.
TEST(TournamentOptions, BadOptionsGiveOneLineNamingTheOptionAndStatusTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bot", "simple"}, "--bot"},
        {{"--bot", "simple", "--bot", "remote"}, "--bot"},
        {{"--bot", "simple", "--bot", "nonsense"}, "--bot"},
        {{"--bot", "x=simple", "--bot", "x=random"}, "--bot"},
        {{"--bot", "simple", "--bot", "random", "--players", "3"}, "--players"},
        {{"--bot", "simple", "--bot", "random", "--format", "swiss"}, "--format"},
        {{"--bot", "simple", "--bot", "random", "--encounters", "0"}, "--encounters"},
        {{"--bot", "simple", "--bot", "random", "--concurrency", "-1"}, "--concurrency"},
        {{"--bot", "simple", "--bot", "random", "--bot", "idle", "--sprt", "elo0=0", "elo1=5"}, "--sprt"},
        {{"--bot", "simple", "--bot", "random", "--sprt", "elo0=5", "elo1=0"}, "--sprt"},
        {{"--bot", "simple", "--bot", "random", "--shard", "4/4"}, "--shard"},
        {{"--bot", "simple", "--bot", "random", "--sprt", "elo0=0", "elo1=5", "--shard", "0/2"}, "--shard"},
        {{"--bot", "simple", "--bot", "random", "--keep-replays", "some"}, "--keep-replays"},
        {{"--bot", "simple", "--bot", "random", "--map", "3x3"}, "--map"},
        {{"--bot", "simple", "--bot", "random", "--tick-ms", "0"}, "--tick-ms"},
        {{"--bot", "simple", "--bot", "random", "--host", "10.0.0.1"}, "--host"},
    };
    for (const auto& [arguments, option] : cases) {
        const TournamentOptionsResult result = Parse(arguments);
        EXPECT_FALSE(result.run) << option;
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_NE(result.message.find(option), std::string::npos) << result.message;
        // The parser leaves out even the final newline, so the message can be printed as a single
        // line.
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
    }
}

// Where the plain defaults leave the encounters unset, a sequential test gets a fixed upper limit
// of 20000, since it may need many before it can decide.
TEST(TournamentOptions, ASequentialTestWithoutEncountersGetsRoomToDecide) {
    const TournamentOptionsResult result = Parse({"--bot", "simple", "--bot", "random", "--sprt", "elo0=0", "elo1=20"});
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_EQ(result.options.schedule.encounters, 20000);
}

// No --bot is needed with --resume. The folder becomes the output folder as well, and resumeOnly
// records that the entrants still have to come from the stored options.
TEST(TournamentOptions, ResumeAloneTakesTheRestFromTheFolder) {
    const TournamentOptionsResult result = Parse({"--resume", "runs/t", "--concurrency", "2"});
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_TRUE(result.options.resumeOnly);
    EXPECT_EQ(result.options.out, "runs/t");
    EXPECT_EQ(result.options.concurrency, 2);
}

/// The options a tournament.json keeps for a run of three entrants.
const std::vector<std::string> kStored = {"--bot",  "simple", "--bot",        "random", "--bot", "keeper=idle",
                                          "--seed", "5",      "--encounters", "40",     "--map", "9x9"};

// Works in two steps: the new words are parsed on their own, then laid over the stored ones.
TournamentOptionsResult Resume(std::vector<std::string> given) {
    given.insert(given.begin(), {"tournament", "--resume", "runs/t"});
    const TournamentOptionsResult parsed = ParseTournamentOptions(given, Environment());
    // A command line that is refused by itself never reaches the stored options, and its own
    // message is passed on unchanged.
    if (!parsed.run) {
        return parsed;
    }
    return ResumedOptions(kStored, parsed.options);
}

// The encounters may grow, here from the stored 40 to 60. Concurrency and host say how the run is
// carried out, not what is played, so they may change freely.
TEST(TournamentOptions, ResumeExtendsTheEncountersAndKeepsTheRestFromTheFolder) {
    const TournamentOptionsResult result = Resume({"--encounters", "60", "--concurrency", "3", "--host", "127.0.9.2"});
    ASSERT_TRUE(result.run) << result.message;
    const TournamentOptions& options = result.options;
    EXPECT_EQ(options.schedule.encounters, 60);
    EXPECT_EQ(options.entrants.size(), 3u);
    // The resume command line names no bots, so this name can only come from the stored
    // "keeper=idle".
    EXPECT_EQ(options.entrants[2].name, "keeper");
    EXPECT_EQ(options.schedule.seed, 5u);
    EXPECT_EQ(options.match.width, 9);
    EXPECT_EQ(options.out, "runs/t");
    EXPECT_EQ(options.resume, "runs/t");
    EXPECT_EQ(options.concurrency, 3);
    EXPECT_EQ(options.match.host, "127.0.9.2");
    // The new count must also reach the words that are stored, or the next resume would start from
    // 40 again.
    EXPECT_NE(std::find(options.arguments.begin(), options.arguments.end(), "60"), options.arguments.end())
        << "tournament.json is rewritten with the new count";
}

// Repeating a stored value is not a change, and "runs/t/" with its final slash counts as the same
// folder as "runs/t".
TEST(TournamentOptions, ResumeAcceptsTheStoredValuesGivenAgain) {
    const TournamentOptionsResult result = Resume({"--bot", "simple", "--bot", "random", "--bot", "keeper=idle",
                                                   "--seed", "5", "--map", "9x9", "--out", "runs/t/"});
    ASSERT_TRUE(result.run) << result.message;
    // Neither --resume nor --out is added to the stored words, so resuming leaves them exactly as
    // they were.
    EXPECT_EQ(result.options.arguments, kStored);
}

TEST(TournamentOptions, ResumeRefusesChangedOptionsNamingTheOptionAndTheStoredValue) {
    struct Case {
        std::vector<std::string> given;
        std::string message;
    };
    // A refusal quotes the stored value, so the user sees what the run was started with. Going
    // down from 40 to 30 encounters is refused although going up is allowed. Bots are compared as
    // a whole list, so leaving out the third is a change. The first --sprt case fails because of
    // the three stored entrants, not because of anything typed.
    const std::vector<Case> cases = {
        {{"--encounters", "30"}, "--encounters: the tournament in runs/t has 40 encounters"},
        {{"--players", "2"}, "--players: the tournament in runs/t was started without --players"},
        {{"--map", "15x13"}, "--map: the tournament in runs/t was started with --map 9x9"},
        {{"--seed", "6"}, "--seed: the tournament in runs/t was started with --seed 5"},
        {{"--bot", "simple", "--bot", "random"},
         "--bot: the tournament in runs/t was started with --bot simple --bot random --bot keeper=idle"},
        {{"--out", "elsewhere"}, "--out: a tournament is resumed in its own folder, runs/t"},
        {{"--sprt", "elo0=0", "elo1=20"}, "--sprt: needs exactly two entrants, got 3"},
        {{"--sprt", "elo0=0"}, "--sprt"},
        {{"--encounters", "many"}, "--encounters: expected a whole number"},
        {{"--host", "10.0.0.1"}, "--host: expected a loopback address"},
    };
    for (const Case& test : cases) {
        const TournamentOptionsResult result = Resume(test.given);
        EXPECT_FALSE(result.run) << test.message;
        EXPECT_EQ(result.exitCode, 2) << test.message;
        EXPECT_NE(result.message.find(test.message), std::string::npos) << result.message;
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
    }
}

// The options are built by hand with only the folder set, because ResumedOptions is called
// directly here. The user never typed the unknown bot, so the message has to point at --resume
// instead of --bot.
TEST(TournamentOptions, ResumeBlamesStoredOptionsThatNoLongerParse) {
    TournamentOptions resume;
    resume.resume = "runs/t";
    const TournamentOptionsResult result = ResumedOptions({"--bot", "simple", "--bot", "warp-drive"}, resume);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.message.find("--resume: the stored options do not parse"), std::string::npos) << result.message;
}

// As for a match, help stops the run with exit code 0, so a caller must not treat a false run as
// an error by itself.
TEST(TournamentOptions, HelpListsTheTournamentOptions) {
    const TournamentOptionsResult result = Parse({"--help"});
    EXPECT_FALSE(result.run);
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--bot", "--players", "--format", "--encounters", "--concurrency", "--sprt", "--resume",
                               "--shard", "--keep-replays", "--map-file"}) {
        EXPECT_NE(result.message.find(option), std::string::npos) << option;
    }
}

// Runs bad command lines of all three commands and checks both what the message says and what it
// must leave out.
TEST(TournamentOptions, MessagesBlameWhatIsWrongAndSayHowToPutItRight) {
    struct Case {
        std::vector<std::string> arguments;  ///< after the program name
        std::string says;
        // Text that must not appear in the message. For the unknown bot "warp" it is "remote",
        // because a tournament does not accept remote players and should not offer them.
        std::string never;
    };
    // --players and --rounds take one value each, so in "--players 2 3" the 3 is left over and
    // gets the blame, not the option before it.
    const std::vector<Case> cases = {
        {{"tournament", "--bot", "a b=simple", "--bot", "idle"},
         "arena tournament: --bot: the name 'a b' is not a usable name: use letters, digits, '-', '_' and '.'",
         "expected"},
        {{"tournament", "--bot", "warp", "--bot", "idle"},
         "arena tournament: --bot: expected tulip, exec:PATH, idle, random, simple or search, got 'warp'",
         "remote"},
        {{"tournament", "--bot", "simple", "--bot", "random", "--seed", "1", "--seed", "2"},
         "arena tournament: --seed: given 2 times; give it once",
         "At Most"},
        {{"tournament", "--bot", "simple", "--bot", "random", "--players", "2", "3"},
         "arena tournament: '3' is neither an option nor the value of one (arena tournament --help lists the options)",
         "not expected"},
        {{"merge", "--out", "m"},
         "arena merge: SHARD_DIR is missing (arena merge --help lists the options)",
         "required"},
        {{"merge", "a"}, "arena merge: --out is missing", "required"},
        {{"--bot", "simple", "--bot", "idle", "--rounds", "1", "2"}, "arena: '2' is neither an option", "expected"},
    };
    for (const Case& test : cases) {
        std::string message;
        int exitCode = 0;
        // Chooses the parser by the first word; anything that is neither a tournament nor a merge
        // is read as a match, which needs no command word.
        if (IsTournamentCommand(test.arguments)) {
            const TournamentOptionsResult result = ParseTournamentOptions(test.arguments, Environment());
            message = result.message;
            exitCode = result.exitCode;
        } else if (IsMergeCommand(test.arguments)) {
            const MergeOptionsResult result = ParseMergeOptions(test.arguments);
            message = result.message;
            exitCode = result.exitCode;
        } else {
            const OptionsResult result = ParseOptions(test.arguments, {});
            message = result.message;
            exitCode = result.exitCode;
        }
        EXPECT_EQ(exitCode, 2) << message;
        EXPECT_NE(message.find(test.says), std::string::npos) << message;
        EXPECT_EQ(message.find(test.never), std::string::npos) << message;
    }
}

// The usage line has to show the command as it is typed, with "arena" in front of "tournament" or
// "merge".
TEST(TournamentOptions, EveryHelpNamesItsCommandWholeAndEachValue) {
    const std::vector<std::pair<std::string, std::string>> helps = {
        {Parse({"--help"}).message, "Usage: arena tournament [OPTIONS]"},
        {ParseMergeOptions({"merge", "--help"}).message, "Usage: arena merge [OPTIONS] SHARD_DIR..."},
        {ParseOptions({"--help"}, {}).message, "Usage: arena [OPTIONS]"},
    };
    for (const auto& [help, usage] : helps) {
        EXPECT_NE(help.find(usage), std::string::npos) << help;
        // Placeholders like these tell the reader nothing about what a value should be, so none
        // may be left in any help text.
        for (const char* never : {"TEXT", "{false}", "{true}"}) {
            EXPECT_EQ(help.find(never), std::string::npos) << never << "\n" << help;
        }
    }
}

TEST(MergeOptions, TakesTheOutputAndTheShardFolders) {
    EXPECT_TRUE(IsMergeCommand({"merge", "--out", "m", "a"}));
    EXPECT_FALSE(IsMergeCommand({"tournament", "merge"}));
    // Shard folders may stand on both sides of --out. That option takes just one word, so "m" is
    // the output while a, b and c are shards, kept in the order given.
    const MergeOptionsResult result = ParseMergeOptions({"merge", "a", "--out", "m", "b", "c"});
    ASSERT_TRUE(result.run) << result.message;
    EXPECT_EQ(result.options.out, "m");
    EXPECT_EQ(result.options.shards, (std::vector<std::filesystem::path>{"a", "b", "c"}));
}

TEST(MergeOptions, BadOptionsGiveOneLineAndStatusTwoAndHelpNamesTheArguments) {
    // In turn: no output folder, no shard, an output folder that is given but empty, and an option
    // that belongs to the tournament only.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"merge", "a", "b"}, {"merge", "--out", "m"}, {"merge", "--out", "", "a"}, {"merge", "--shard", "a"}}) {
        const MergeOptionsResult result = ParseMergeOptions(arguments);
        EXPECT_FALSE(result.run) << arguments.size();
        EXPECT_EQ(result.exitCode, 2) << result.message;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with the command's name.
        EXPECT_EQ(result.message.rfind("arena merge: ", 0), 0u) << result.message;
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
    }
    const MergeOptionsResult help = ParseMergeOptions({"merge", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.message.find("--out"), std::string::npos) << help.message;
    EXPECT_NE(help.message.find("SHARD_DIR"), std::string::npos) << help.message;
}

}  // namespace
}  // namespace Arena
