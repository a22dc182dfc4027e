/*
 * Runs the arena program to split a tournament into shards, merges the shards' folders and checks
 * the outcome against the same tournament played in one piece. The unsplit run and its three
 * shards are played once for the suite, and a test works on its own copies, which it may damage,
 * leave out or replace. Complete shards must give identical standings, while missing or damaged
 * rounds must be named and counted. The sequential test must be decided over all shards in
 * schedule order, whatever order the rounds come in. Inputs that do not belong together must be
 * refused before anything is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "Arena/ArenaProcess.h"
#include "TestSupport/FolderAt.h"
#include "Support/TempDirectory.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"
#include "Tournament/TournamentFile.h"

namespace ArenaTest {
namespace {

namespace fs = std::filesystem;

/// A built-in-only tournament, small enough to play whole and in three shards
/// in a second; it keeps its replays so that the merged report can link them.
const std::vector<std::string> kTournament = {"tournament", "--bot",        "simple",    "--bot",  "random",
                                              "--bot",      "idle",         "--players", "2",      "--map",
                                              "9x9",        "--encounters", "12",        "--seed", "11"};

struct Finished {
    int status = 0;
    std::string out;
    std::string errors;
};

// Shares its name with the namespace Arena. Code such as Arena::RoundRecord still works here,
// because a name in front of :: is looked up among namespaces and types and passes over functions.
Finished Arena(const std::vector<std::string>& arguments, const fs::path& directory) {
    ArenaProcess arena(arguments, directory);
    Finished run;
    run.status = arena.Wait();
    run.out = arena.Stdout();
    run.errors = arena.Stderr();
    return run;
}

// The list is appended to the command line as it stands, so a caller can also put an option in it,
// as the test that passes "--update" before the folders does.
Finished Merge(const std::vector<std::string>& folders, const fs::path& directory, const std::string& out = "merged") {
    std::vector<std::string> arguments = {"merge", "--out", out};
    arguments.insert(arguments.end(), folders.begin(), folders.end());
    return Arena(arguments, directory);
}

/// The whole tournament and its three shards, played once for every test.
class TournamentMergeTest : public ::testing::Test {
protected:
    // Plays the tournament whole and then as shards 0/3, 1/3 and 2/3, which get 4 of the 12
    // encounters each. Entrants, map and seed are the same throughout, so the shards are parts of
    // the very schedule that the whole run plays.
    static void SetUpTestSuite() {
        m_gPlayed = std::make_unique<TempDirectory>();
        std::vector<std::string> whole = kTournament;
        whole.insert(whole.end(), {"--out", "whole"});
        ASSERT_EQ(Arena(whole, Played()).status, 0);
        for (int shard = 0; shard < 3; ++shard) {
            std::vector<std::string> arguments = kTournament;
            arguments.insert(arguments.end(),
                             {"--shard", std::to_string(shard) + "/3", "--out", "shard-" + std::to_string(shard)});
            const Finished run = Arena(arguments, Played());
            ASSERT_EQ(run.status, 0) << run.errors;
        }
    }
    static void TearDownTestSuite() { m_gPlayed.reset(); }
    static const fs::path& Played() { return m_gPlayed->Path(); }

    void SetUp() override {
        // Copying is cheaper than playing the runs again for each test, and it keeps the shared
        // folders intact however a test treats its own.
        for (const char* folder : {"whole", "shard-0", "shard-1", "shard-2"}) {
            fs::copy(Played() / folder, m_directory.Path() / folder, fs::copy_options::recursive);
        }
    }

    fs::path Path(const std::string& relative) const { return m_directory.Path() / relative; }
    nlohmann::json Json(const std::string& relative) const { return nlohmann::json::parse(ReadFile(Path(relative))); }

    TempDirectory m_directory;

private:
    static std::unique_ptr<TempDirectory> m_gPlayed;  ///< made by the suite's set-up, dropped by its tear-down
};

std::unique_ptr<TempDirectory> TournamentMergeTest::m_gPlayed;

TEST_F(TournamentMergeTest, CompleteShardsGiveTheUnshardedStandingsByteForByte) {
    const Finished run = Merge({"shard-0", "shard-1", "shard-2"}, m_directory.Path());
    ASSERT_EQ(run.status, 0) << run.errors;
    // Compares the text and not the parsed JSON, so even the order of the keys and the way numbers
    // are written must not depend on the split.
    EXPECT_EQ(ReadFile(Path("merged/standings.json")), ReadFile(Path("whole/standings.json")));
    EXPECT_EQ(Json("merged/standings.json")["complete"], true);
    for (const char* text : {"shard 0/3  shard-0: 4 of 4 encounters", "shard 2/3  shard-2: 4 of 4 encounters", "rank",
                             "score of row vs column", "merged/report.html"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("Incomplete"), std::string::npos) << run.out;

    const nlohmann::json tournament = Json("merged/tournament.json");
    EXPECT_EQ(tournament["hash"], Json("whole/tournament.json")["hash"]);
    // "0/1" is shard 0 of 1, which means the whole tournament. With this and the --shard options
    // gone from the arguments, the merged folder can be resumed like an undivided run.
    EXPECT_EQ(tournament["shard"], "0/1");
    EXPECT_EQ(tournament["mergedFrom"].size(), 3u);
    EXPECT_EQ(std::count(tournament["arguments"].begin(), tournament["arguments"].end(), "--shard"), 0);
    // Only the sizes are compared, because the merged file may hold the same lines in another
    // order than the whole run, where they stand as they finished.
    EXPECT_EQ(ReadFile(Path("merged/rounds.jsonl")).size(), ReadFile(Path("whole/rounds.jsonl")).size());

    // Every match in the merged report links to a replay page that is there.
    const std::string report = ReadFile(Path("merged/report.html"));
    // The raw string needs its own delimiter: the pattern contains a closing parenthesis followed
    // by a quote, which would end a plain raw string too early.
    const std::regex link(R"re("href":"([^"]+)")re");
    int links = 0;
    for (auto match = std::sregex_iterator(report.begin(), report.end(), link); match != std::sregex_iterator();
         ++match) {
        const std::string href = (*match)[1];
        // rfind with position 0 can match at the start only, so this is a test for a prefix: the
        // link must lead out of merged/ into one of the shards' folders.
        EXPECT_EQ(href.rfind("../shard-", 0), 0u) << href;
        // Links in a page are relative to the page's own folder, so the path is put together from
        // merged/ before it is looked up.
        EXPECT_TRUE(fs::exists(Path("merged") / href)) << href;
        ++links;
    }
    // One link for each of the 12 encounters. The count also guards the loop, which would pass
    // without checking anything if the pattern matched nothing.
    EXPECT_EQ(links, 12);
    // The merge knows the built-ins from the shards' records and leaves them out of the response times too.
    const std::string whole = ReadFile(Path("whole/report.html"));
    // Counts occurrences by searching again from one character past the last hit; searching from
    // the hit itself would find it again without end. The 3 expected below are simple, random and
    // idle.
    const auto builtIns = [](const std::string& page) {
        int count = 0;
        for (std::size_t at = page.find("\"builtIn\":true"); at != std::string::npos;
             at = page.find("\"builtIn\":true", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(builtIns(report), 3);
    EXPECT_EQ(builtIns(whole), 3);
}

TEST_F(TournamentMergeTest, AMissingShardLeavesStandingsMarkedIncompleteThatResumePlaysToTheEnd) {
    // Shard 1 is left out, so 4 of the 12 encounters are missing and the merge must report 8
    // played. An incomplete merge still ends with 0, since none of its input is damaged.
    const Finished run = Merge({"shard-0", "shard-2"}, m_directory.Path());
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.out.find("shard 1/3 not given"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Incomplete: 4 of 12 encounters are missing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("tournament --resume merged"), std::string::npos) << run.out;
    const nlohmann::json standings = Json("merged/standings.json");
    EXPECT_EQ(standings["encounters"], 8);
    EXPECT_EQ(standings["scheduled"], 12);
    EXPECT_EQ(standings["complete"], false);

    // The merged folder is resumed like a run that was stopped: the 8 encounters it holds are kept
    // and the other 4 are played, after which it must equal the whole run.
    const Finished resumed = Arena({"tournament", "--resume", "merged"}, m_directory.Path());
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_NE(resumed.out.find("Resuming: 8 of 12 encounters already played"), std::string::npos) << resumed.out;
    EXPECT_EQ(ReadFile(Path("merged/standings.json")), ReadFile(Path("whole/standings.json")));

    // Merging again as the last shard comes in: into the earlier merge, whose
    // rounds (those its resume played among them) stay.
    const Finished refused = Merge({"shard-0", "shard-1", "shard-2"}, m_directory.Path());
    EXPECT_EQ(refused.status, 2) << "without --update, a folder that holds rounds is refused";
    EXPECT_NE(refused.errors.find("add --update"), std::string::npos) << refused.errors;
    // Shard 1 brings the encounters that the resume has already played in the merged folder. Had
    // any of them counted twice, the standings would differ from the whole run's.
    const Finished again = Merge({"--update", "shard-0", "shard-1", "shard-2"}, m_directory.Path());
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(ReadFile(Path("merged/standings.json")), ReadFile(Path("whole/standings.json")));
}

TEST_F(TournamentMergeTest, ADamagedLineIsNamedWithItsFileAndLineAndTheRestIsMerged) {
    std::string rounds = ReadFile(Path("shard-1/rounds.jsonl"));
    // Despite its name this is the position of the newline that ends the third line, so the fourth
    // line starts one further on. `fourth` is the newline that ends that line.
    const std::size_t third = rounds.find('\n', rounds.find('\n', rounds.find('\n') + 1) + 1);
    const std::size_t fourth = rounds.find('\n', third + 1);
    rounds.replace(third + 1, fourth - third - 1, "{\"encounter\": 4, \"round\": ");
    WriteFile(Path("shard-1/rounds.jsonl"), rounds);

    // A cut last line is what a stopped shard leaves: noted, not damage.
    const std::string last = ReadFile(Path("shard-2/rounds.jsonl"));
    // Dropping ten characters takes the final newline and the tail of the last record, so the file
    // ends in the middle of a line.
    WriteFile(Path("shard-2/rounds.jsonl"), last.substr(0, last.size() - 10));

    const Finished run = Merge({"shard-0", "shard-1", "shard-2"}, m_directory.Path());
    EXPECT_EQ(run.status, 1) << "a damaged file is not a clean merge";
    EXPECT_NE(run.errors.find("shard-2/rounds.jsonl: the last line was cut short"), std::string::npos) << run.errors;
    // The shard's 4 encounters of two rounds fill 8 lines, so ":8" would be the cut line reported
    // as damage with its number. It must appear only as a line cut short.
    EXPECT_EQ(run.errors.find("shard-2/rounds.jsonl:8"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("shard-1/rounds.jsonl:4: not JSON"), std::string::npos) << run.errors;
    const nlohmann::json standings = Json("merged/standings.json");
    // An encounter counts only with both its rounds, so one lost line costs a whole encounter: 12
    // less one for the damaged line and one for the cut line leaves 10.
    EXPECT_EQ(standings["encounters"], 10) << "only the damaged and the cut line's encounters are lost";
    EXPECT_EQ(standings["complete"], false);
}

TEST_F(TournamentMergeTest, ARoundThatContradictsItselfIsADamagedLineAndTheEndSaysWhatIsMissing) {
    struct Case {
        std::function<std::string(const std::string& line)> edit;  ///< of shard-1's second line
        const char* reason;
        const char* closing;
    };
    const std::vector<Case> cases = {
        // Placings and win flags flipped together: each field alone looks fine.
        {[](const std::string& text) {
             nlohmann::json line = nlohmann::json::parse(text);
             line["placings"] = {line["placings"][1], line["placings"][0]};
             for (nlohmann::json& player : line["players"]) {
                 player["won"] = !player["won"].get<bool>();
             }
             return line.dump();
         },
         "shard-1/rounds.jsonl:2: 'placings' is not the players' places; the line is skipped",
         "1 damaged line was skipped (see above); 1 of 12 encounters are missing"},
        {[](const std::string& text) {
             nlohmann::json line = nlohmann::json::parse(text);
             for (nlohmann::json& player : line["players"]) {
                 player["won"] = !player["won"].get<bool>();
             }
             return line.dump();
         },
         "shard-1/rounds.jsonl:2: 'won' of player", "1 of 12 encounters are missing"},
        // A second copy of a line, damaged: its round is there intact.
        {[](const std::string& text) { return text + "\n{\"encounter\": 1}"; },
         "shard-1/rounds.jsonl:3: 'round' is missing or not a whole number",
         "1 damaged line was skipped (see above); no encounter is missing without it"},
    };
    const std::string rounds = ReadFile(Path("shard-1/rounds.jsonl"));
    const std::size_t second = rounds.find('\n') + 1;
    const std::size_t third = rounds.find('\n', second);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reason);
        std::string edited = rounds;
        edited.replace(second, third - second, test.edit(rounds.substr(second, third - second)));
        WriteFile(Path("shard-1/rounds.jsonl"), edited);
        const Finished run = Merge({"shard-0", "shard-1", "shard-2"}, m_directory.Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(test.reason), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(test.closing), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("count as missing"), std::string::npos) << run.errors;
        // The merge writes its folder even when it ends with 1. Left in place, it would make the
        // next case fail as a merge into a folder that already holds rounds.
        fs::remove_all(Path("merged"));
    }
}

// A shard shows its own LLR but decides nothing and stops at nothing: its
// encounters are a part of the test, and only the merge decides.
TEST_F(TournamentMergeTest, TheSequentialTestIsEvaluatedOverAllShards) {
    // The 100 encounters are split into two shards of 50, the number that a shard's output must
    // name to show that it played its full share and did not stop early.
    const std::vector<std::string> test = {
        "tournament", "--bot",          "simple", "--bot",  "random", "--map",   "9x9",          "--seed",
        "5",          "--keep-replays", "none",   "--sprt", "elo0=0", "elo1=20", "--encounters", "100"};
    for (const char* shard : {"0", "1"}) {
        std::vector<std::string> arguments = test;
        arguments.insert(arguments.end(),
                         {"--shard", std::string(shard) + "/2", "--out", std::string("sprt-") + shard});
        const Finished run = Arena(arguments, m_directory.Path());
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.out.find("SPRT of this shard alone: LLR "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("50 encounters. A shard decides nothing: arena merge decides the test"),
                  std::string::npos)
            << "a shard plays its whole share: " << run.out;
        EXPECT_EQ(run.out.find("accepted"), std::string::npos) << run.out;
        // The shard's LLR is there to look at, but its recorded decision must stay "none", however
        // clear its own result is.
        EXPECT_EQ(Json(std::string("sprt-") + shard + "/standings.json")["sprt"]["decision"], "none");
    }
    const Finished run = Merge({"sprt-0", "sprt-1"}, m_directory.Path());
    ASSERT_EQ(run.status, 0) << run.errors;
    const nlohmann::json standings = Json("merged/standings.json");
    const nlohmann::json shard = Json("sprt-0/standings.json");
    EXPECT_EQ(standings["sprt"]["decision"], "H1") << standings["sprt"];
    EXPECT_GT(standings["sprt"]["tested"].get<int>(), shard["sprt"]["tested"].get<int>())
        << "the merged test takes both shards' encounters";
    // The LLR is the one at the moment of the decision, so encounters scheduled after it are not
    // added to the test.
    EXPECT_EQ(standings["sprt"]["llr"], standings["sprt"]["decidedAt"]["llr"]) << standings["sprt"];
    EXPECT_NE(run.out.find("SPRT: H1 accepted: simple is stronger than random"), std::string::npos) << run.out;
}

/// Entrant 0 wins both rounds of the first kEarlyEncounters encounters, entrant 1
/// both rounds of the rest: a sequential test over them stops at H1 in
/// encounter order; fed in reverse, as shards may finish, it must still take
/// them in schedule order and decide the same.
constexpr int kEarlyEncounters = 14;
// Twice as many as the early ones, all won by the other entrant, so over the full 42 encounters
// entrant 1 comes out ahead. Only a test that stops early can decide for entrant 0.
constexpr int kLateEncounters = 28;

// Builds a round with a fixed outcome that still agrees with itself, because the merge skips lines
// whose places, win flags and ends contradict each other. Encounters 0 to 13 go to entrant 0, and
// those from 14 on to entrant 1.
Arena::RoundRecord DecidedRound(const Arena::Encounter& encounter, int round) {
    const int winner = encounter.index < kEarlyEncounters ? 0 : 1;
    Arena::RoundRecord record;
    record.encounter = encounter.index;
    record.round = round;
    record.mapSeed = encounter.mapSeed;
    record.ticks = 20;
    std::vector<Arena::RoundEnd> ends;
    for (int entrant : encounter.seating) {
        // An empty end means that the player was still in the round when it finished. The loser is
        // out at tick 20, which matches the ticks recorded for the round.
        ends.push_back(entrant == winner ? std::nullopt : Arena::RoundEnd(20));
    }
    // The places are worked out by the arena's own function from the ends, so they follow the same
    // rule as the rounds it plays.
    const std::vector<int> places = Arena::Placings(ends);
    // Goes through the seats and not the entrants, since `ends` and `places` are in seating order
    // and the players must be too.
    for (std::size_t seat = 0; seat < encounter.seating.size(); ++seat) {
        Arena::PlayerRound player;
        player.entrant = encounter.seating[seat];
        player.end = ends[seat];
        player.place = places[seat];
        player.won = player.entrant == winner;
        player.counts.deaths = player.end ? 1 : 0;
        record.players.push_back(player);
    }
    return record;
}

/// The sequential test fed every encounter's rounds in the given order: its
/// decision and where it was taken.
std::pair<Arena::SprtDecision, int> Decision(const std::vector<Arena::RoundRecord>& rounds,
                                             const Arena::TournamentRecord& record, const Arena::SprtOptions& options) {
    Arena::Standings standings(record.names, record.schedule.players, options, record.encounters);
    for (const Arena::RoundRecord& round : rounds) {
        standings.AddRound(round);
    }
    // Needs standings that were built with test options, because the result of Sprt() is used
    // without a check. The second value is the number of encounters at which a bound was crossed,
    // or -1 if that never happened.
    return {standings.Sprt()->decision, standings.Crossing() ? standings.Crossing()->encounters : -1};
}

TEST_F(TournamentMergeTest, TheMergedTestDecidesWhereAnUnshardedRunWouldHaveStopped) {
    const std::string encounters = std::to_string(kEarlyEncounters + kLateEncounters);
    const std::vector<std::string> test = {
        "tournament", "--bot",          "simple", "--bot",  "random", "--map",    "9x9",          "--seed",
        "5",          "--keep-replays", "none",   "--sprt", "elo0=0", "elo1=100", "--encounters", encounters};
    // The shards' own rounds are replaced by rounds of known outcome, whatever they played.
    std::vector<Arena::RoundRecord> all;
    // Holds the record of the shard read last once the loop is done. That is enough for Decision,
    // which uses the names, the number of players and the encounters, and those are the same for
    // both shards.
    Arena::TournamentRecord record;
    for (const std::string shard : {"0", "1"}) {
        std::vector<std::string> arguments = test;
        arguments.insert(arguments.end(), {"--shard", shard + "/2", "--out", "sprt-" + shard});
        const Finished run = Arena(arguments, m_directory.Path());
        ASSERT_EQ(run.status, 0) << run.errors;
        std::string error;
        const std::optional<Arena::TournamentRecord> read =
            Arena::ReadTournamentFile(TestSupport::FolderAt(Path("sprt-" + shard)), "tournament.json", error);
        ASSERT_TRUE(read) << error;
        record = *read;
        std::vector<Arena::RoundRecord> rounds;
        for (const Arena::Encounter& encounter : Arena::BuildSchedule(record.schedule)) {
            // The shard check is part of the loop condition, so an encounter of the other shard
            // gets no rounds at all. Writing them here would make the merge refuse the folder for
            // holding rounds that are not its own.
            for (int round = 0; record.shard.Contains(record.schedule, encounter.index) && round < encounter.Rounds(); ++round) {
                rounds.push_back(DecidedRound(encounter, round));
            }
        }
        Arena::RoundsFile file;
        // Replaces rounds.jsonl only. The tournament.json from the real run stays, and the new
        // rounds carry its encounter numbers and map seeds, so the merge accepts them as this
        // tournament's.
        ASSERT_TRUE(file.Rewrite(TestSupport::FolderAt(Path("sprt-" + shard)), "rounds.jsonl", rounds)) << file.Error();
        all.insert(all.end(), rounds.begin(), rounds.end());
    }
    // Puts the rounds of both shards into schedule order, by encounter and then by round, which is
    // the order in which an undivided test is meant to take them.
    std::sort(all.begin(), all.end(), [](const Arena::RoundRecord& a, const Arena::RoundRecord& b) {
        return std::pair(a.encounter, a.round) < std::pair(b.encounter, b.round);
    });
    // These must be the settings that the arena runs above use, since its result is compared with
    // this one: 0 and 100 are given there with --sprt, while the two 0.05 are not named on the
    // command line.
    const Arena::SprtOptions options{0.0, 100.0, 0.05, 0.05};
    const auto [decision, decidedAt] = Decision(all, record, options);
    ASSERT_EQ(decision, Arena::SprtDecision::ACCEPT_H1);
    // Makes sure that the example shows something: if the test crossed its bound only at the last
    // of the 42 encounters, there would be none after it to be ignored.
    ASSERT_LT(decidedAt, kEarlyEncounters + kLateEncounters);
    ASSERT_EQ(Decision({all.rbegin(), all.rend()}, record, options), std::pair(decision, decidedAt))
        << "the order rounds finish in must not matter";

    // The shards are given in reverse, so the result cannot depend on the order of the folders on
    // the command line either.
    const Finished run = Merge({"sprt-1", "sprt-0"}, m_directory.Path());
    ASSERT_EQ(run.status, 0) << run.errors;
    const nlohmann::json sprt = Json("merged/standings.json")["sprt"];
    EXPECT_EQ(sprt["decision"], "H1") << sprt;
    EXPECT_EQ(sprt["decidedAt"]["encounters"], decidedAt) << sprt;
    // The 28 later encounters are wins for the other entrant and would pull the LLR down if they
    // were added. Staying at or above the upper bound shows that it was held where the test was
    // decided.
    EXPECT_GE(sprt["llr"].get<double>(), sprt["upper"].get<double>()) << "the later encounters do not count in the test";
}

// One input that a merge must turn down. `prepare` changes a fresh directory first and may be null
// when the folders already there are enough; `message` is the text expected right after "arena
// merge: ".
struct Refusal {
    std::string what;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> folders;
    std::string out;
    std::string message;
};

TEST_F(TournamentMergeTest, RefusesWhatCannotBeMergedNamingTheFolder) {
    // Returns the step to run later, in the directory of its case. The names are captured by value
    // because the parameters are gone by the time the step runs.
    const auto copy = [](const std::string& from, const std::string& to) {
        return [from, to](const fs::path& directory) {
            fs::copy(directory / from, directory / to, fs::copy_options::recursive);
        };
    };
    // Plays the suite's tournament with further options at the end. An ASSERT in the returned step
    // leaves only that step, so the case itself goes on, already marked as failed.
    const auto playOther = [](const std::vector<std::string>& options, const std::string& out) {
        return [options, out](const fs::path& directory) {
            std::vector<std::string> arguments = kTournament;
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.insert(arguments.end(), {"--out", out});
            ASSERT_EQ(Arena(arguments, directory).status, 0);
        };
    };
    const auto moveFirstRound = [](const fs::path& directory) {
        // A round of shard 0's appended to shard 1's file: an encounter that is not shard 1's.
        const std::string first = ReadFile(directory / "shard-0/rounds.jsonl");
        WriteFile(directory / "shard-1/rounds.jsonl",
                  ReadFile(directory / "shard-1/rounds.jsonl") + first.substr(0, first.find('\n') + 1));
    };
    const auto playHalfNewestFirst = [playOther](const fs::path& directory) {
        // Rounds land in the order they finish; the refusal must still name the lowest shared encounter.
        playOther({"--shard", "0/2"}, "half")(directory);
        // Shard 0/2 shares encounter 0 with shard 0/3. Its rounds are turned round so that
        // encounter 0 comes late in the file, and a merge that named the first clash it reads
        // would name another one.
        std::istringstream lines(ReadFile(directory / "half/rounds.jsonl"));
        std::vector<std::string> rounds;
        for (std::string line; std::getline(lines, line);) {
            // getline drops the newline, so it is put back here; without it the reversed rounds
            // would run together into one line.
            rounds.push_back(line + "\n");
        }
        std::string reversed;
        for (auto round = rounds.rbegin(); round != rounds.rend(); ++round) {
            reversed += *round;
        }
        WriteFile(directory / "half/rounds.jsonl", reversed);
    };
    const auto playSearch = [](const std::string& budget, const std::string& shard, const std::string& out) {
        return [budget, shard, out](const fs::path& directory) {
            const std::vector<std::string> arguments = {
                "tournament", "--bot", "search", "--bot", "idle", "--players", "2", "--map", "9x9", "--encounters", "2",
                "--seed", "5", "--max-ticks", "40", "--search-budget", budget, "--shard", shard, "--out", out};
            ASSERT_EQ(Arena(arguments, directory).status, 0);
        };
    };
    // The two shards fit together in every option but the search budget, 200 against 300. The
    // budget changes how a player plays, so their rounds must not be added up.
    const auto playSearchShards = [playSearch](const fs::path& directory) {
        playSearch("200", "0/2", "search-0")(directory);
        playSearch("300", "1/2", "search-1")(directory);
    };
    const std::vector<Refusal> cases = {
        {"a shard of another schedule",
         playOther({"--max-ticks", "300", "--shard", "1/3"}, "other"),
         {"shard-0", "other"},
         "merged",
         "other is a shard of another tournament"},
        {"a shard played with another search budget",
         playSearchShards,
         {"search-0", "search-1"},
         "merged",
         "search-1 is a shard of another tournament"},
        {"the same shard copied",
         copy("shard-1", "copy"),
         {"shard-0", "shard-1", "copy"},
         "merged",
         "shard 1/3 is given twice: shard-1 and copy"},
        {"the same folder twice", nullptr, {"shard-0", "shard-0"}, "merged", "shard-0 is given twice"},
        {"overlapping splits",
         playHalfNewestFirst,
         {"shard-0", "half"},
         "merged",
         "encounter 0 is in both shard-0 and half"},
        {"an encounter of another shard",
         moveFirstRound,
         {"shard-0", "shard-1"},
         "merged",
         "shard-1/rounds.jsonl holds a round of encounter "},
        {"a folder without a tournament", nullptr, {"shard-0", "nowhere"}, "merged", "nowhere holds no tournament"},
        {"a run's folder as --out", nullptr, {"shard-0", "shard-1"}, "whole", "--out: whole already holds"},
        {"a shard as --out", nullptr, {"shard-0", "shard-1"}, "shard-1", "--out: shard-1 is one of the shards"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a directory of its own, because several of them add folders or change the
        // shards, which would spoil the cases after them.
        TempDirectory directory;
        for (const char* folder : {"whole", "shard-0", "shard-1", "shard-2"}) {
            fs::copy(Played() / folder, directory.Path() / folder, fs::copy_options::recursive);
        }
        // An empty std::function tests as false, and calling it would throw, so cases without a
        // step skip this.
        if (c.prepare) {
            c.prepare(directory.Path());
        }
        // Read before the merge for the sake of the case that names "whole" as its output: a
        // refusal must leave the standings of that run exactly as they were.
        const std::string wholeStandings = ReadFile(directory.Path() / "whole/standings.json");
        const Finished run = Merge(c.folders, directory.Path(), c.out);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.errors.find("arena merge: " + c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(directory.Path() / "merged")) << "nothing written when refused";
        EXPECT_EQ(ReadFile(directory.Path() / "whole/standings.json"), wholeStandings);
    }
}

}  // namespace
}  // namespace ArenaTest
