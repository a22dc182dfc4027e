/*
 * Runs the arena program's tournament command as a child process and checks what a user would see:
 * exit codes, printed text and the files in the output folder. Most of the tests build an argument
 * list, run it in a temporary directory, wait for the exit and then read rounds.jsonl,
 * standings.json or tournament.json. Seeds are fixed, so one run can be compared with another byte
 * for byte, which is how resuming, sharding and concurrency are shown not to change a result. The
 * number of lines in rounds.jsonl is the common measure of progress: one line per round, and as
 * many rounds in an encounter as it has seats.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <sstream>

#include "Arena/ArenaProcess.h"

namespace ArenaTest {
namespace {

// Extra environment for a run that enters the bot `tulip`; the tests that enter no such bot start
// the arena without it.
const std::vector<std::pair<std::string, std::string>> kTulipEnvironment = {{"ARENA_TULIP", TULIP_PROGRAM}};

// Takes the list by value, so a caller can keep its own vector and use it for several runs.
std::vector<std::string> Tournament(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tournament");
    return arguments;
}

// Counts newlines, not text: a last line still without its newline is not counted, which matters
// to the tests that poll the file while the arena is writing it.
int LineCount(const std::filesystem::path& path) {
    const std::string text = ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Returns a copy of the row, or JSON null if no entrant has that name. Indexing a const null by
// key throws in nlohmann::json, so tests that expect a row to be in doubt check is_object() first.
nlohmann::json Entry(const nlohmann::json& standings, const std::string& name) {
    for (const nlohmann::json& row : standings["standings"]) {
        if (row["name"] == name) {
            return row;
        }
    }
    return nullptr;
}

TEST(TournamentProgram, SimplePlacesClearlyAboveRandomOverTwoHundredEncounters) {
    TempDirectory directory;
    ArenaProcess arena(Tournament({"--bot", "simple", "--bot", "random", "--encounters", "200", "--seed", "3",
                                   "--keep-replays", "none", "--out", "out"}),
                       directory.Path());
    ASSERT_EQ(arena.Wait(300s), 0) << arena.Stderr();
    const std::filesystem::path out = directory.Path() / "out";
    // Two entrants make two seats and so two rounds per encounter: 200 x 2 = 400 lines.
    EXPECT_EQ(LineCount(out / "rounds.jsonl"), 400);
    const nlohmann::json standings = nlohmann::json::parse(ReadFile(out / "standings.json"));
    EXPECT_EQ(standings["encounters"], 200);
    EXPECT_EQ(standings["standings"][0]["name"], "simple");
    const nlohmann::json simple = Entry(standings, "simple");
    const nlohmann::json random = Entry(standings, "random");
    // get<double>() throws on a JSON null, so the two bounds compared next must be numbers before
    // the test goes on.
    ASSERT_TRUE(simple["eloLow"].is_number() && random["eloHigh"].is_number()) << standings.dump(1);
    // Clearly above means that the intervals do not overlap: the low end of one lies over the high
    // end of the other.
    EXPECT_GT(simple["eloLow"].get<double>(), random["eloHigh"].get<double>()) << standings.dump(1);
    EXPECT_LE(simple["eloLow"].get<double>(), simple["elo"].get<double>());
    EXPECT_GE(simple["eloHigh"].get<double>(), simple["elo"].get<double>());
    EXPECT_FALSE(std::filesystem::exists(out / "matches" / "00000" / "replay.jsonl")) << "--keep-replays none";
    // The interim standings, every ten encounters, say when they were taken.
    const std::string shown = arena.Stdout();
    // The first and the last interim table stand for the whole series. The leading newline in each
    // heading ties it to the start of a line.
    for (const char* heading : {"\nStandings after 10 of 200 encounters:\n", "\nStandings after 190 of 200 encounters:\n"}) {
        const std::size_t at = shown.find(heading);
        ASSERT_NE(at, std::string::npos) << heading << shown.substr(0, 3000);
        EXPECT_EQ(shown.compare(at + std::string(heading).size(), 4, "rank"), 0) << "the table right under its heading";
    }
    // 200 is a multiple of ten too, but the run is over by then, so the interim heading must not
    // appear for it.
    EXPECT_EQ(shown.find("Standings after 200 of"), std::string::npos) << "the final standings are no interim ones";
}

// A seeded order check, not a strength measurement: the search player
// outlives everyone and sits above the simple one, which sits above random,
// each with its interval apart (random, which wins nothing, with its bound).
TEST(TournamentProgram, SearchNeverDiesAndPlacesAboveSimpleAboveRandomWithIntervalsApart) {
    TempDirectory directory;
    // Three entrants on two seats give three different pairs, so 30 encounters are enough for ten
    // passes over the pairs.
    ArenaProcess arena(Tournament({"--bot", "search", "--bot", "simple", "--bot", "random", "--players", "2",
                                   "--encounters", "30", "--seed", "6", "--keep-replays", "none", "--out", "out"}),
                       directory.Path());
    ASSERT_EQ(arena.Wait(300s), 0) << arena.Stderr();
    const nlohmann::json standings = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "standings.json"));
    const nlohmann::json search = Entry(standings, "search");
    const nlohmann::json simple = Entry(standings, "simple");
    const nlohmann::json random = Entry(standings, "random");
    // Entry() gives null for a missing name; stopping here prints the standings instead of letting
    // the lookups below throw.
    ASSERT_TRUE(search.is_object() && simple.is_object() && random.is_object()) << standings.dump(1);
    EXPECT_EQ(search["deaths"], 0) << standings.dump(1);
    EXPECT_GT(search["eloLow"].get<double>(), simple["eloHigh"].get<double>()) << standings.dump(1);
    EXPECT_GT(simple["eloLow"].get<double>(), random["eloHigh"].get<double>()) << standings.dump(1);
}

TEST(TournamentProgram, WritesItsFilesAndShowsProgressStandingsAndPairwiseScores) {
    TempDirectory directory;
    // No --encounters is given, so the length comes from the default of one pass: three entrants
    // taken two at a time make 3 encounters. `keeper=idle` enters the built-in `idle` under
    // another name, and the files and tables must use that name.
    ArenaProcess arena(Tournament({"--bot", "simple", "--bot", "random", "--bot", "keeper=idle", "--players", "2",
                                   "--seed", "8", "--map", "9x9", "--out", "out"}),
                       directory.Path());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stderr();
    const std::filesystem::path out = directory.Path() / "out";
    const nlohmann::json tournament = nlohmann::json::parse(ReadFile(out / "tournament.json"));
    EXPECT_EQ(tournament["encounters"], 3) << "one pass: every pair once";
    EXPECT_EQ(tournament["hash"].get<std::string>().size(), 16u);
    EXPECT_EQ(tournament["entrants"][2]["name"], "keeper");
    // 3 encounters of 2 rounds each.
    EXPECT_EQ(LineCount(out / "rounds.jsonl"), 6);
    EXPECT_TRUE(std::filesystem::exists(out / "report.html"));
    EXPECT_TRUE(std::filesystem::exists(out / "standings.json"));
    // Match folders are numbered from zero and padded to five digits. With no --keep-replays
    // option each of the three keeps its replay, as JSON lines and as a page.
    for (const char* encounter : {"00000", "00001", "00002"}) {
        for (const char* file : {"replay.jsonl", "replay.html", "results.json"}) {
            EXPECT_TRUE(std::filesystem::exists(out / "matches" / encounter / file)) << encounter << "/" << file;
        }
        EXPECT_EQ(CheckReplay(out / "matches" / encounter / "replay.jsonl"), 0) << encounter;
    }
    const std::string shown = arena.Stdout();
    for (const char* text : {"Tournament: 3 encounters of 2 rounds", "Seed: 8", "[3/3 encounters]", "rank", "rating",
                             "score of row vs column", "keeper", "standings.json"}) {
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
}

// Exit code 2 stands for a command that does not fit, be it bad options, a taken folder or a
// folder of another tournament; 1 stands for a stored file that is damaged. The steps build on
// each other: the folder `out` made by the first good run is the one later refused, damaged and
// overwritten.
TEST(TournamentProgram, RefusesBadOptionsAndAFolderThatHoldsAnotherTournament) {
    TempDirectory directory;
    // A single entrant has nobody to play.
    EXPECT_EQ(RunArena(Tournament({"--bot", "simple"}), directory.Path()), 2);
    EXPECT_EQ(RunArena(Tournament({"--bot", "simple", "--bot", "exec:/no/such/bot"}), directory.Path()), 2);
    const std::vector<std::string> arguments = {"--bot", "simple", "--bot", "idle", "--seed", "1", "--out", "out"};
    ASSERT_EQ(RunArena(Tournament(arguments), directory.Path()), 0);
    EXPECT_EQ(RunArena(Tournament(arguments), directory.Path()), 2) << "the folder is taken";
    // The bots named on a resume must be those the folder was started with; the message quotes the
    // stored ones, so the user can see which tournament it holds.
    std::vector<std::string> other = {"--bot", "simple", "--bot", "random", "--resume", "out"};
    ArenaProcess mismatch(Tournament(other), directory.Path());
    EXPECT_EQ(mismatch.Wait(), 2);
    EXPECT_NE(mismatch.Stderr().find("--bot: the tournament in out was started with --bot simple --bot idle"),
              std::string::npos)
        << mismatch.Stderr();

    // Resuming would drop a damaged line's encounter; the user is told which line first.
    const std::filesystem::path rounds = directory.Path() / "out" / "rounds.jsonl";
    const std::string text = ReadFile(rounds);
    // Replaces just the first line by a cut-off JSON object and keeps the rest, so the reported
    // line number has to be 1.
    WriteFile(rounds, "{\"encounter\":\n" + text.substr(text.find('\n') + 1));
    ArenaProcess damaged(Tournament({"--resume", "out"}), directory.Path());
    EXPECT_EQ(damaged.Wait(), 1);
    EXPECT_NE(damaged.Stderr().find("rounds.jsonl: line 1: not JSON"), std::string::npos) << damaged.Stderr();
    // rfind with position 0 can match at the start alone, so this is a starts-with check: the
    // failed resume must not have rewritten or trimmed the file.
    EXPECT_EQ(ReadFile(rounds).rfind("{\"encounter\":\n", 0), 0u) << "the file is left as it was";

    // Rounds of another tournament, with three seats: the folder is at fault, not a line.
    ASSERT_EQ(
        RunArena(Tournament({"--bot", "simple", "--bot", "random", "--bot", "idle", "--seed", "1", "--out", "three"}),
                 directory.Path()),
        0);
    // Puts valid lines of a three-seat tournament beside a tournament.json that describes two
    // seats. This also removes the damaged line, so the JSON parses and the mismatch is what gets
    // reported, now with exit code 2.
    WriteFile(rounds, ReadFile(directory.Path() / "three" / "rounds.jsonl"));
    ArenaProcess foreign(Tournament({"--resume", "out"}), directory.Path());
    EXPECT_EQ(foreign.Wait(), 2);
    EXPECT_NE(foreign.Stderr().find("rounds.jsonl holds no round of the tournament its tournament.json describes (2 "
                                    "entrants, 2 seats); line 1: 'players' lists 3 seats, this tournament has 2"),
              std::string::npos)
        << foreign.Stderr();
}

// One built-in entered twice at two budgets: each plays at its own, the
// command's budget is the default of the entrants that set none, and what
// each entrant was set to is kept in tournament.json and its hash.
TEST(TournamentProgram, EntrantsOfOneBuiltInPlayAtTheSettingsTheirSpecsGive) {
    TempDirectory directory;
    // Runs a short tournament of `a` with the given spec against `b` at a fixed budget of 200, and
    // returns its tournament.json. One match at a time keeps the lines of rounds.jsonl in the same
    // order, which the whole-file comparisons below rely on.
    const auto play = [&](const std::string& out, const std::string& search, const std::string& budget) {
        ArenaProcess arena(Tournament({"--bot", "a=" + search, "--bot", "b=search:budget=200", "--map", "9x9",
                                       "--encounters", "2", "--seed", "5", "--max-ticks", "80", "--concurrency", "1",
                                       "--keep-replays", "none", "--search-budget", budget, "--out", out}),
                           directory.Path());
        // A fatal ASSERT returns without a value, so it cannot be used in a lambda that returns
        // JSON; a failed run is recorded here and the parse goes on.
        EXPECT_EQ(arena.Wait(120s), 0) << arena.Stderr();
        return nlohmann::json::parse(ReadFile(directory.Path() / out / "tournament.json"));
    };
    const auto rounds = [&](const std::string& out) { return ReadFile(directory.Path() / out / "rounds.jsonl"); };
    // In all four runs `b` plays at 200, while `a` plays at 3000, 3000, 3000 and 300. In the
    // second run alone, `a` sets no budget and takes the 3000 from --search-budget.
    const nlohmann::json own = play("own", "search:budget=3000", "1000");
    const nlohmann::json global = play("global", "search", "3000");
    const nlohmann::json otherGlobal = play("other-global", "search:budget=3000", "2000");
    const nlohmann::json less = play("less", "search:budget=300", "1000");
    EXPECT_EQ(own["entrants"][0]["spec"], "search:budget=3000");
    EXPECT_EQ(own["entrants"][1]["spec"], "search:budget=200");
    EXPECT_EQ(rounds("own"), rounds("global")) << "a budget of its own plays as the same command budget does";
    EXPECT_NE(rounds("own"), rounds("less")) << "the entrant's budget is the one it plays at";
    EXPECT_NE(own["hash"], less["hash"]);
    // These two runs play the same rounds, yet their hashes differ: a budget written in the spec
    // is not recorded the same way as one taken from the command.
    EXPECT_NE(own["hash"], global["hash"]);
    // The command budgets are 1000 and 2000, but both entrants set their own, so neither value
    // reaches play or hash. The output folder differs as well and must not count either.
    EXPECT_EQ(own["hash"], otherGlobal["hash"]) << "no entrant plays by --search-budget";

    // One value just outside the allowed range and one setting that `search` does not have; each
    // message has to name the range, so the user can correct the spec.
    const std::pair<const char*, const char*> refusals[] = {
        {"a=search:budget=100", "--bot: search:budget must be a whole number from 200 to 20000, got '100'"},
        {"a=search:depth=3", "--bot: unknown setting 'depth': search takes budget=N (200 to 20000)"},
    };
    for (const auto& [spec, message] : refusals) {
        ArenaProcess refused(Tournament({"--bot", spec, "--bot", "b=search", "--out", "refused"}), directory.Path());
        EXPECT_EQ(refused.Wait(), 2) << spec;
        EXPECT_NE(refused.Stderr().find(message), std::string::npos) << refused.Stderr();
        // Options are checked before the output folder is created, so a refused command leaves
        // nothing that would block the next try.
        EXPECT_FALSE(std::filesystem::exists(directory.Path() / "refused")) << spec;
    }
}

TEST(TournamentProgram, ASequentialTestStopsWhenItDecidesAndResumingPlaysNoMore) {
    TempDirectory directory;
    // --sprt takes its settings as separate arguments after it. No --encounters is given, so the
    // cap is the 20000 that the progress line is checked for below.
    ArenaProcess arena(Tournament({"--bot", "simple", "--bot", "random", "--sprt", "elo0=0", "elo1=20", "--seed", "4",
                                   "--keep-replays", "none", "--out", "out"}),
                       directory.Path());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stderr();
    EXPECT_NE(arena.Stdout().find("SPRT: H1 accepted: simple is stronger than random"), std::string::npos)
        << arena.Stdout();
    EXPECT_NE(arena.Stdout().find(", decided after "), std::string::npos) << arena.Stdout();
    // The pair and the test's settings are stated; the progress counts no time down to the cap.
    for (const char* text : {"  the test: simple against random, elo0 0, elo1 20, alpha 0.05, beta 0.05",
                             " encounters, at most 20000] ", " between -2.94 and 2.94"}) {
        // The printed limits follow from alpha and beta: ln((1 - 0.05) / 0.05) = ln 19, about
        // 2.94, and the same value negated on the other side.
        EXPECT_NE(arena.Stdout().find(text), std::string::npos) << text << "\n" << arena.Stdout();
    }
    EXPECT_EQ(arena.Stdout().find(" left "), std::string::npos) << arena.Stdout();
    const std::filesystem::path rounds = directory.Path() / "out" / "rounds.jsonl";
    const int played = LineCount(rounds);
    // Counted in rounds, two to an encounter, so fewer than 200 lines means fewer than 100
    // encounters.
    EXPECT_LT(played, 200) << "simple beats random at once: the test decides in a few encounters";

    ArenaProcess resumed(Tournament({"--resume", "out"}), directory.Path());
    ASSERT_EQ(resumed.Wait(), 0) << resumed.Stderr();
    EXPECT_NE(resumed.Stdout().find("has decided already"), std::string::npos) << resumed.Stdout();
    EXPECT_NE(resumed.Stdout().find("SPRT: H1 accepted"), std::string::npos) << resumed.Stdout();
    // An unchanged line count shows that the resume reported the stored verdict without playing
    // another round.
    EXPECT_EQ(LineCount(rounds), played);
}

// Two random players between hypotheses either side of their true difference:
// the test wanders for a thousand encounters or more before it decides, long
// enough for eight concurrent matches to finish far out of order. The verdict,
// where it was taken and the LLR there must not depend on that, nor on the
// tournament being played in shards and merged.
TEST(TournamentProgram, TheSequentialTestDecidesAtTheSameEncounterAtAnyConcurrencyAndWhenMerged) {
    TempDirectory directory;
    // Plays the same pair with the same test under a given seed and output folder, adds the
    // options in `more`, and returns the standings. Each call needs a folder name of its own,
    // since a taken folder is refused.
    const auto run = [&](const std::string& seed, const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> arguments = {"--bot", "a=random", "--bot", "b=random", "--max-ticks", "40",
                                              "--sprt", "elo0=-10", "elo1=10", "--encounters", "6000",
                                              "--seed", seed, "--keep-replays", "none", "--out", out};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ArenaProcess arena(Tournament(arguments), directory.Path());
        EXPECT_EQ(arena.Wait(), 0) << arena.Stderr();
        return nlohmann::json::parse(ReadFile(directory.Path() / out / "standings.json"));
    };
    // Collects where each seed's test stopped, for the check at the end that the seeds really
    // exercise different stopping points.
    std::set<int> stops;
    for (const std::string seed : {"1", "2", "5"}) {
        SCOPED_TRACE("seed " + seed);
        // The run with one match at a time is the reference for its seed: its encounters finish in
        // order, so its verdict cannot owe anything to the order of arrival.
        const nlohmann::json alone = run(seed, "c1-" + seed, {"--concurrency", "1"})["sprt"];
        // The test has to decide before the cap of 6000 encounters; without a decision there would
        // be no stopping point to compare.
        ASSERT_TRUE(alone["decidedAt"].is_object()) << alone;
        stops.insert(alone["decidedAt"]["encounters"].get<int>());
        for (const std::string concurrency : {"3", "8"}) {
            const nlohmann::json standings = run(seed, "c" + concurrency + "-" + seed, {"--concurrency", concurrency});
            EXPECT_EQ(standings["sprt"]["decision"], alone["decision"]) << concurrency;
            EXPECT_EQ(standings["sprt"]["decidedAt"], alone["decidedAt"]) << concurrency;
            EXPECT_EQ(standings["sprt"]["llr"], alone["llr"]) << concurrency;
            // Matches already under way when the test decides may still finish and be counted, so
            // the total can exceed the deciding encounter but never fall short of it.
            EXPECT_GE(standings["encounters"].get<int>(), alone["decidedAt"]["encounters"].get<int>());
        }
        if (seed == "5") {
            for (const std::string shard : {"0", "1"}) {
                // Each shard plays its part of the schedule into its own folder. The standings
                // returned here are not used; what counts is the merged result.
                run(seed, "shard-" + shard, {"--shard", shard + "/2", "--concurrency", "4"});
            }
            // `merge` is a command of its own, so its arguments do not go through Tournament().
            ArenaProcess merge({"merge", "--out", "merged", "shard-0", "shard-1"}, directory.Path());
            ASSERT_EQ(merge.Wait(), 0) << merge.Stderr();
            const nlohmann::json merged =
                nlohmann::json::parse(ReadFile(directory.Path() / "merged" / "standings.json"))["sprt"];
            EXPECT_EQ(merged["decision"], alone["decision"]);
            EXPECT_EQ(merged["decidedAt"], alone["decidedAt"]);
            EXPECT_NE(merge.Stdout().find("decided after " +
                                          std::to_string(alone["decidedAt"]["encounters"].get<int>()) + " encounters"),
                      std::string::npos)
                << merge.Stdout();
        }
    }
    EXPECT_EQ(stops.size(), 3u) << "the seeds stop at different points";
}

TEST(TournamentProgram, AnInterruptedRunResumesToTheStandingsOfAnUninterruptedOne) {
    TempDirectory directory;
    // Shared by the interrupted and the uninterrupted run, so that both describe the same
    // tournament. Three entrants with no --players fill three seats: 24 encounters x 3 rounds = 72
    // lines.
    const std::vector<std::string> arguments = {"--bot",  "simple", "--bot",        "random", "--bot", "idle",
                                                "--seed", "11",     "--encounters", "24",     "--map", "9x9"};
    std::vector<std::string> interrupted = arguments;
    interrupted.insert(interrupted.end(), {"--out", "interrupted", "--concurrency", "2", "--host", "127.0.13.2"});
    ArenaProcess arena(Tournament(interrupted), directory.Path());
    const std::filesystem::path rounds = directory.Path() / "interrupted" / "rounds.jsonl";
    const auto deadline = Clock::now() + 60s;
    // Waits until 12 of the 72 rounds are stored, so the interrupt falls inside the run. If the
    // deadline passes first, the loop ends anyway and the checks on the kept lines fail, rather
    // than the test hanging.
    while (LineCount(rounds) < 12 && Clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    kill(arena.Pid(), SIGINT);
    // A run stopped by a signal exits with 128 plus its number, as shells report it: 130 for
    // SIGINT.
    ASSERT_EQ(arena.Wait(), 128 + SIGINT) << arena.Stderr();
    const int kept = LineCount(rounds);
    ASSERT_LT(kept, 72) << "the interrupt came after the end";
    EXPECT_GE(kept, 12);
    EXPECT_NE(arena.Stderr().find("tournament --resume interrupted --concurrency 2 --host 127.0.13.2\n"), std::string::npos)
        << "the first host is not the default one, and another run may hold the default\n"
        << arena.Stderr();

    // Neither --concurrency nor --host is repeated: they may change between the two parts of a run
    // without changing its standings.
    ArenaProcess resumed(Tournament({"--resume", "interrupted"}), directory.Path());
    ASSERT_EQ(resumed.Wait(), 0) << resumed.Stderr();
    EXPECT_NE(resumed.Stdout().find("Resuming: "), std::string::npos) << resumed.Stdout();
    EXPECT_EQ(LineCount(rounds), 72) << "every encounter once, whole";

    std::vector<std::string> whole = arguments;
    // Kept replays only slow the first run down, so that the interrupt comes in its middle.
    whole.insert(whole.end(), {"--out", "whole", "--concurrency", "1", "--keep-replays", "none"});
    ASSERT_EQ(RunArena(Tournament(whole), directory.Path()), 0);
    // Built-ins answer in no time, so even the response times agree.
    EXPECT_EQ(ReadFile(directory.Path() / "interrupted" / "standings.json"),
              ReadFile(directory.Path() / "whole" / "standings.json"));
}

/// How often each (encounter, round) appears in a rounds.jsonl text.
std::map<std::pair<int, int>, int> RoundCounts(const std::string& text) {
    // A map rather than a set, so that a round stored twice shows up as a count of 2. A missing
    // key starts at zero, and a line that is not JSON makes parse() throw and fails the test.
    std::map<std::pair<int, int>, int> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json round = nlohmann::json::parse(line);
        ++counts[{round["encounter"].get<int>(), round["round"].get<int>()}];
    }
    return counts;
}

TEST(TournamentProgram, AHalfPlayedEncounterIsPlayedAgainWholeOnResume) {
    TempDirectory directory;
    ASSERT_EQ(RunArena(Tournament({"--bot", "simple", "--bot", "random", "--bot", "idle", "--seed", "11",
                                   "--encounters", "6", "--map", "9x9", "--keep-replays", "none", "--out", "out"}),
                       directory.Path()),
              0);
    const std::filesystem::path out = directory.Path() / "out";
    const std::string finishedStandings = ReadFile(out / "standings.json");
    const std::string finished = ReadFile(out / "rounds.jsonl");
    const std::map<std::pair<int, int>, int> every = RoundCounts(finished);
    ASSERT_EQ(every.size(), 18u) << "six encounters of three rounds";

    // Cut the file after the first round of encounter 2, as a stop between its rounds leaves it.
    std::string kept;
    std::istringstream lines(finished);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the newline; putting it back keeps `kept` an exact prefix of the finished
        // file.
        kept += line + "\n";
        const nlohmann::json round = nlohmann::json::parse(line);
        // Finds the cut by the round's own fields instead of a line number, so it does not depend
        // on where encounter 2 landed in the file.
        if (round["encounter"] == 2 && round["round"] == 0) {
            break;
        }
    }
    const std::map<std::pair<int, int>, int> keptCounts = RoundCounts(kept);
    // Makes sure the cut really leaves encounter 2 with one round of three; if the others stood
    // before it, the resume would have nothing to repair.
    ASSERT_FALSE(keptCounts.contains({2, 1}) || keptCounts.contains({2, 2})) << kept;
    WriteFile(out / "rounds.jsonl", kept);

    ArenaProcess resumed(Tournament({"--resume", "out"}), directory.Path());
    ASSERT_EQ(resumed.Wait(), 0) << resumed.Stderr();
    // Comparing the counts catches both errors: a missing round lacks its key, and round 0 of
    // encounter 2, if kept and also played again, would count 2.
    EXPECT_EQ(RoundCounts(ReadFile(out / "rounds.jsonl")), every) << "every round of every encounter exactly once";
    EXPECT_EQ(ReadFile(out / "standings.json"), finishedStandings);
}

TEST(TournamentProgram, ResumingWithMoreEncountersPlaysOnToTheStandingsOfTheLongerRun) {
    TempDirectory directory;
    const std::vector<std::string> arguments = {"--bot", "simple", "--bot", "random",         "--bot",
                                                "idle",  "--seed", "21",    "--keep-replays", "none"};
    std::vector<std::string> first = arguments;
    first.insert(first.end(), {"--encounters", "5", "--out", "grown"});
    ASSERT_EQ(RunArena(Tournament(first), directory.Path()), 0);

    // The other options come from the folder; --encounters is given again to extend the schedule
    // from 5 to 8.
    ArenaProcess grown(Tournament({"--resume", "grown", "--encounters", "8"}), directory.Path());
    ASSERT_EQ(grown.Wait(), 0) << grown.Stderr();
    for (const char* text : {"Resuming with --encounters 8 instead of 5", "Resuming: 5 of 8 encounters"}) {
        EXPECT_NE(grown.Stdout().find(text), std::string::npos) << text << "\n" << grown.Stdout();
    }
    // 8 encounters x 3 rounds: the first 15 lines were there, and the resume adds 9.
    EXPECT_EQ(LineCount(directory.Path() / "grown" / "rounds.jsonl"), 24);

    std::vector<std::string> whole = arguments;
    whole.insert(whole.end(), {"--encounters", "8", "--out", "whole"});
    ASSERT_EQ(RunArena(Tournament(whole), directory.Path()), 0);
    EXPECT_EQ(ReadFile(directory.Path() / "grown" / "standings.json"),
              ReadFile(directory.Path() / "whole" / "standings.json"));
    // Reads the recorded length and hash of a folder's tournament. Equal pairs mean that the grown
    // folder is recorded as if it had been started with 8 encounters.
    const auto schedule = [&directory](const char* folder) {
        const nlohmann::json record = nlohmann::json::parse(ReadFile(directory.Path() / folder / "tournament.json"));
        return std::pair(record["encounters"], record["hash"]);
    };
    EXPECT_EQ(schedule("grown"), schedule("whole"));

    // No --encounters this time: the 8 must have been stored by the previous resume, and with all
    // of them played the run ends successfully at once.
    ArenaProcess again(Tournament({"--resume", "grown"}), directory.Path());
    ASSERT_EQ(again.Wait(), 0) << again.Stderr();
    EXPECT_NE(again.Stdout().find("Resuming: 8 of 8 encounters"), std::string::npos) << again.Stdout();
}

TEST(TournamentProgram, ASequentialTestAddedOnResumeIsEvaluatedOverWhatWasPlayed) {
    TempDirectory directory;
    ASSERT_EQ(RunArena(Tournament({"--bot", "simple", "--bot", "random", "--encounters", "30", "--seed", "4",
                                   "--keep-replays", "none", "--out", "out"}),
                       directory.Path()),
              0);
    const std::filesystem::path rounds = directory.Path() / "out" / "rounds.jsonl";
    // Thirty encounters are too few for this test to decide; it goes on with the ones the resume adds.
    ArenaProcess resumed(Tournament({"--resume", "out", "--sprt", "elo0=0", "elo1=20", "--encounters", "400"}),
                         directory.Path());
    ASSERT_EQ(resumed.Wait(), 0) << resumed.Stderr();
    EXPECT_NE(resumed.Stdout().find("Resuming with --sprt elo0=0 elo1=20 (new)"), std::string::npos)
        << resumed.Stdout();
    EXPECT_NE(resumed.Stdout().find("SPRT: H1 accepted"), std::string::npos) << resumed.Stdout();
    const int played = LineCount(rounds);
    // The first run stored 30 x 2 = 60 rounds, and the raised cap allows 400 x 2 = 800. A count
    // strictly between shows that the test went on from the old rounds and stopped by its verdict,
    // not at the cap.
    EXPECT_GT(played, 60) << "the stored rounds count, and more were played";
    EXPECT_LT(played, 800) << "it stopped once the test decided";

    // The test is not named again, so it is read from the folder. A higher cap does not reopen a
    // test that has decided.
    ArenaProcess decided(Tournament({"--resume", "out", "--encounters", "500"}), directory.Path());
    ASSERT_EQ(decided.Wait(), 0) << decided.Stderr();
    EXPECT_NE(decided.Stdout().find("has decided already"), std::string::npos) << decided.Stdout();
    EXPECT_EQ(LineCount(rounds), played);
}

// The scripts need bash itself, not a plain sh: opening /dev/tcp and the {1..4096} range are bash
// features.
std::filesystem::path Script(const std::filesystem::path& directory, const std::string& name, const std::string& body) {
    return TestSupport::WriteExecutable(directory / name, "#!/bin/bash\n" + body);
}

TEST(TournamentProgram, MisbehavingEntrantsLoseTheirRoundsAndTheTournamentGoesOn) {
    TempDirectory directory;
    // Connects to the address given as first argument, keeps the connection on descriptor 3 and
    // sends a name. The two scripts that use it differ in what they send afterwards.
    const std::string connect = "exec 3<>/dev/tcp/$1/54321 || exit 1\necho 'NAME bad' >&3\n";
    // Exits before connecting, so it never takes its seat.
    Script(directory.Path(), "crash.sh", "exit 3\n");
    // Each printf repeats `UP` 4096 times, 8192 bytes with no newline, so the arena receives an
    // endless line that never completes a command. %.0s uses up an argument and prints nothing.
    Script(directory.Path(), "flood.sh", connect + "while :; do printf 'UP%.0s' {1..4096} >&3 || exit; done\n");
    // Answers each line it receives with an unknown word, two raw bytes that are not text, and two
    // bombs at once. The doubled backslashes leave the escapes for bash's printf to turn into
    // bytes.
    Script(directory.Path(), "garbage.sh",
           connect + "while read -r line <&3; do printf 'JUMP\\n\\x01\\xff\\nBOMB\\nBOMB\\n' >&3; done\n");
    ArenaProcess arena(Tournament({"--bot",          "exec:./crash.sh",
                                   "--bot",          "exec:./flood.sh",
                                   "--bot",          "exec:./garbage.sh",
                                   "--bot",          "simple",
                                   "--players",      "2",
                                   "--seed",         "4",
                                   "--tick-ms",      "20",
                                   "--max-ticks",    "60",
                                   "--concurrency",  "2",
                                   "--host",         "127.0.0.60",
                                   "--keep-replays", "none",
                                   "--out",          "out"}),
                       directory.Path());
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();
    // Four entrants on two seats make 6 pairs, each playing 2 rounds: 12 lines, although three of
    // the four entrants misbehave.
    EXPECT_EQ(LineCount(directory.Path() / "out" / "rounds.jsonl"), 12);
    const nlohmann::json standings = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "standings.json"));
    EXPECT_EQ(standings["encounters"], 6);
    // The garbage bot's bombs may catch `simple` now and then; the others cannot.
    EXPECT_GE(Entry(standings, "simple")["score"].get<double>(), 4.0 / 6.0) << standings.dump(1);
    // It never joined: no win, at best a tie with a bot that was gone as early.
    EXPECT_EQ(Entry(standings, "crash.sh")["wins"], 0) << standings.dump(1);
    // Three opponents x 2 rounds: rounds it never joined still count as its own. A program entered
    // without a name is listed under its file name.
    EXPECT_EQ(Entry(standings, "crash.sh")["rounds"], 6);
}

TEST(TournamentProgram, ACtrlCLeavesNoBotBehindAndKeepsTheFinishedRounds) {
    TempDirectory directory;
    // Two entries of the same program under different names, so that separate bot processes are
    // running when the signal comes.
    ArenaProcess arena(Tournament({"--bot",       "tulip", "--bot",         "other=tulip", "--bot",     "idle",
                                   "--players",   "2",     "--encounters",  "6",           "--tick-ms", "20",
                                   "--max-ticks", "25",    "--concurrency", "2",           "--host",    "127.0.0.62",
                                   "--seed",      "5",     "--out",         "out"}),
                       directory.Path(), kTulipEnvironment);
    const std::filesystem::path rounds = directory.Path() / "out" / "rounds.jsonl";
    const auto deadline = Clock::now() + 60s;
    std::vector<pid_t> bots;
    // Waits for both conditions: a finished round, so there is something to keep, and two child
    // processes in the latest look, so there is something to clean up. The list is taken anew on
    // each turn because bots come and go with their matches.
    while (Clock::now() < deadline && (LineCount(rounds) < 1 || bots.size() < 2)) {
        bots = ChildrenOf(arena.Pid());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(LineCount(rounds), 1) << arena.Stdout() << arena.Stderr();
    kill(arena.Pid(), SIGTERM);
    ASSERT_EQ(arena.Wait(30s), 128 + SIGTERM) << arena.Stderr();
    for (const pid_t bot : bots) {
        // Signal 0 delivers nothing and just asks whether the target exists; a negative number
        // addresses the whole process group. The call must fail, which also covers helpers that a
        // bot started in its group.
        EXPECT_NE(kill(-bot, 0), 0) << "process group " << bot << " still exists";
    }
    const int kept = LineCount(rounds);
    EXPECT_GE(kept, 1);
    // Every kept line is whole and readable.
    std::ifstream file(rounds);
    // getline also returns a last line without a newline, so a round cut off in the middle of
    // writing would be seen here, though LineCount() would miss it. accept() tests the syntax
    // without throwing.
    for (std::string line; std::getline(file, line);) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
}

}  // namespace
}  // namespace ArenaTest
