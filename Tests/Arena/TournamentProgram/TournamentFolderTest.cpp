// What the arena makes of a tournament folder that a kill, a full disk, a
// second arena or a hand left damaged: nothing is lost, doubled or hidden.
// Built-in players replay an encounter exactly, so a resumed folder must end
// with the rounds and standings of the run that nothing interrupted.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "Arena/ArenaProcess.h"
#include "TestSupport/SmallFileSystem.h"

namespace ArenaTest {
namespace {

using namespace std::chrono_literals;

// What is left of an arena process once it has ended: its exit status and both output streams,
// copied so that they outlive the process object.
struct Finished {
    int status = 0;
    std::string output;
    std::string errors;
};

/// The first tournament's options, played into `out` (encounters and seed as given).
std::vector<std::string> Tournament(const std::string& out, int encounters = 12, int seed = 7) {
    return {"tournament", "--bot",  "simple",
            "--bot",      "random", "--encounters",
            std::to_string(encounters), "--seed", std::to_string(seed),
            "--max-ticks", "60", "--out", out};
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Rounds are written in the order they finish, which can differ between two runs of one
// tournament. Sorting makes such files comparable, and a doubled line still shows, since
// duplicates are kept.
std::vector<std::string> SortedLines(const std::filesystem::path& file) {
    std::vector<std::string> lines = Lines(file);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Ends each line with a newline, the last one too. A test that wants a line cut short has to
// append the piece itself afterwards.
void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::ofstream stream(file, std::ios::trunc);
    for (const std::string& line : lines) {
        stream << line << '\n';
    }
}

// Makes one shell word of any text by wrapping it in single quotes. A quote inside closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

/// The line of `lines` that holds round `round` of encounter `encounter`.
std::size_t LineOf(const std::vector<std::string>& lines, int encounter, int round) {
    // Searches by content because a round's place in the file depends on when it finished. If the
    // round is absent the test is marked failed and index 0 is returned, so the caller carries on
    // with the first line.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const nlohmann::json json = nlohmann::json::parse(lines[index]);
        if (json["encounter"] == encounter && json["round"] == round) {
            return index;
        }
    }
    ADD_FAILURE() << "no round " << round << " of encounter " << encounter;
    return 0;
}

// Plays one tournament to its end for the whole suite and lets the tests damage copies of it. The
// shared folder is the yardstick for the comparisons and must not be changed, while m_directory
// belongs to a single test.
class TournamentFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_base = new TempDirectory();
        ArenaProcess arena(Tournament("whole"), s_base->Path());
        ASSERT_EQ(arena.Wait(120s), 0) << arena.Stderr();
    }
    static void TearDownTestSuite() {
        delete s_base;
        s_base = nullptr;
    }

    /// The uninterrupted run's folder.
    static std::filesystem::path Whole() { return s_base->Path() / "whole"; }
    /// A copy of it, `name` in this test's folder.
    std::filesystem::path CopyOfWhole(const std::string& name) {
        const std::filesystem::path copy = m_directory.Path() / name;
        std::filesystem::copy(Whole(), copy, std::filesystem::copy_options::recursive);
        // The copy should look like a folder that no arena has open, so the lock file is not
        // carried over. Removing a file that is absent is not an error here.
        std::filesystem::remove(copy / "arena.lock");
        return copy;
    }
    Finished Run(const std::vector<std::string>& arguments) {
        // The process starts in this test's folder, so the plain folder names in the arguments,
        // such as "mixed", are found there.
        ArenaProcess arena(arguments, m_directory.Path());
        const int status = arena.Wait(120s);
        return {status, arena.Stdout(), arena.Stderr()};
    }
    /// Expects `folder` to hold what the uninterrupted run wrote.
    static void ExpectWhole(const std::filesystem::path& folder, const std::string& what) {
        // The rounds are compared as sorted lines, but the standings byte for byte, since they
        // must not depend on the order in which rounds finished.
        EXPECT_EQ(SortedLines(folder / "rounds.jsonl"), SortedLines(Whole() / "rounds.jsonl")) << what;
        EXPECT_EQ(ReadFile(folder / "standings.json"), ReadFile(Whole() / "standings.json")) << what;
    }

    static TempDirectory* s_base;
    TempDirectory m_directory;
};

TempDirectory* TournamentFolderTest::s_base = nullptr;

TEST_F(TournamentFolderTest, ResumeRepairsWhatKillsDisksAndSecondWritersLeaveAndSaysWhat) {
    using Edit = std::function<void(const std::filesystem::path& folder)>;
    struct Case {
        const char* what;
        Edit edit;
        const char* said;  ///< in what the resume prints
    };
    const auto rounds = [](const std::filesystem::path& folder) { return folder / "rounds.jsonl"; };
    const std::vector<Case> cases = {
        {"a last line cut short by a kill or a full disk",
         [&](const std::filesystem::path& folder) {
             std::vector<std::string> lines = Lines(rounds(folder));
             // The last encounter is number 11 of 0 to 11, and its round 1 need not be the file's
             // last line. The line is therefore taken out and half of it appended with no newline,
             // which is how an interrupted write ends.
             const std::size_t last = LineOf(lines, 11, 1);
             const std::string cut = lines[last].substr(0, lines[last].size() / 2);
             lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(last));
             WriteLines(rounds(folder), lines);
             std::ofstream(rounds(folder), std::ios::app) << cut;
         },
         "the last line was cut short"},
        {"every round written twice, as two arenas at once leave it",
         [&](const std::filesystem::path& folder) {
             std::vector<std::string> lines = Lines(rounds(folder));
             // The copy is needed: a vector's insert must not be given a range of the vector
             // itself. The 24 lines, two rounds for each of 12 encounters, become 48.
             const std::vector<std::string> twice = lines;
             lines.insert(lines.end(), twice.begin(), twice.end());
             WriteLines(rounds(folder), lines);
         },
         "24 rounds appear more than once with the same content"},
        {"a round written twice with different content",
         [&](const std::filesystem::path& folder) {
             std::vector<std::string> lines = Lines(rounds(folder));
             nlohmann::json other = nlohmann::json::parse(lines[LineOf(lines, 5, 0)]);
             // Only a response time differs, so both lines are valid JSON for the same round and
             // neither can be preferred. The resumed folder must still end up equal to the
             // uninterrupted run.
             other["players"][0]["responseMs"] = nlohmann::json::array({1.5});
             lines.push_back(other.dump());
             WriteLines(rounds(folder), lines);
         },
         "encounter 5 round 0 appears twice with different content"},
        {"an encounter played in part",
         [&](const std::filesystem::path& folder) {
             std::vector<std::string> lines = Lines(rounds(folder));
             // Leaves encounter 4 with round 0 alone. The resume has to finish it without leaving
             // a second copy of the round that was there, which the comparison of sorted lines
             // would show.
             lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(LineOf(lines, 4, 1)));
             WriteLines(rounds(folder), lines);
         },
         "1 encounter was played in part (4)"},
        {"an encounter counted without its results.json",
         [&](const std::filesystem::path& folder) {
             // rounds.jsonl still lists both rounds of encounter 3 here, so the damage can only be
             // noticed by looking into the match folders.
             std::filesystem::remove(folder / "matches" / "00003" / "results.json");
         },
         "encounter 3: "},
        {"an encounter whose replay was cut short",
         [&](const std::filesystem::path& folder) {
             const std::filesystem::path replay = folder / "matches" / "00006" / "replay.jsonl";
             std::filesystem::resize_file(replay, std::filesystem::file_size(replay) / 2);
         },
         "encounter 6: "},
    };
    for (const Case& c : cases) {
        // The loop variable is a reference into the vector, so the pointer difference is the
        // case's index, and the folders become case-0, case-1 and so on. Iterating by value would
        // break this.
        const std::string name = std::string("case-") + std::to_string(&c - cases.data());
        const std::filesystem::path folder = CopyOfWhole(name);
        c.edit(folder);
        const Finished resumed = Run({"tournament", "--resume", name});
        EXPECT_EQ(resumed.status, 0) << c.what << "\n" << resumed.output << resumed.errors;
        EXPECT_NE(resumed.output.find(c.said), std::string::npos) << c.what << "\n" << resumed.output;
        ExpectWhole(folder, c.what);
        // These are the match folders that the last two cases damage. ExpectWhole looks only at
        // the rounds and standings, so their result files are checked here.
        for (const char* encounter : {"00003", "00006"}) {
            EXPECT_TRUE(std::filesystem::exists(folder / "matches" / encounter / "results.json")) << c.what;
        }
    }
}

TEST_F(TournamentFolderTest, ResumeRefusesRoundsOfAnotherTournamentAndChangesNothing) {
    // Seeds 7 and 8 seat the same entrants in the same order: only the map
    // seed tells their rounds apart.
    ASSERT_EQ(Run(Tournament("seed-8", 12, 8)).status, 0);
    const std::filesystem::path folder = CopyOfWhole("mixed");
    std::vector<std::string> lines = Lines(folder / "rounds.jsonl");
    const std::vector<std::string> foreign = Lines(m_directory.Path() / "seed-8" / "rounds.jsonl");
    // The file now holds 24 rounds of its own and 24 of the seed-8 run. `lines` is kept as the
    // exact content expected after the refusal, order included.
    lines.insert(lines.end(), foreign.begin(), foreign.end());
    WriteLines(folder / "rounds.jsonl", lines);
    const Finished resumed = Run({"tournament", "--resume", "mixed"});
    EXPECT_EQ(resumed.status, 2) << resumed.output << resumed.errors;
    EXPECT_NE(resumed.errors.find("24 rounds of another tournament"), std::string::npos) << resumed.errors;
    EXPECT_NE(resumed.errors.find("was played on map seed"), std::string::npos) << resumed.errors;
    EXPECT_EQ(Lines(folder / "rounds.jsonl"), lines) << "a refused resume writes nothing";

    // Now no round of the folder's own is left. The resume must still refuse, with a message that
    // says so, instead of starting again over what is there.
    WriteLines(folder / "rounds.jsonl", foreign);
    const Finished none = Run({"tournament", "--resume", "mixed"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.errors.find("holds no round of this tournament"), std::string::npos) << none.errors;
}

TEST_F(TournamentFolderTest, OneArenaWritesAFolderAndADeadOnesLockDoesNotBlock) {
    // Long enough to be running while the others try.
    ArenaProcess first(Tournament("busy", 20000), m_directory.Path());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Once tournament.json exists the first arena has taken the folder, and the rivals can be
    // started. After 30 seconds the loop gives up and leaves it to the checks below to fail.
    while (!std::filesystem::exists(m_directory.Path() / "busy" / "tournament.json") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const std::string holder = "arena process " + std::to_string(first.Pid());
    // Both ways into a folder are tried, resuming it and starting the same tournament in it, and
    // both must be turned away with the process id of the holder.
    for (const std::vector<std::string>& second :
         {std::vector<std::string>{"tournament", "--resume", "busy"}, Tournament("busy", 20000)}) {
        const Finished refused = Run(second);
        EXPECT_EQ(refused.status, 2) << second[1] << "\n" << refused.output << refused.errors;
        EXPECT_NE(refused.errors.find(holder), std::string::npos) << refused.errors;
    }
    // SIGKILL cannot be caught, so the first arena gets no chance to tidy up its lock. Waiting for
    // it to end makes sure that it writes nothing more before the lines are counted.
    kill(first.Pid(), SIGKILL);
    first.Wait(10s);
    const std::vector<std::string> before = Lines(m_directory.Path() / "busy" / "rounds.jsonl");
    ArenaProcess resumed({"tournament", "--resume", "busy", "--encounters", "20000"}, m_directory.Path());
    // Gives the resumed run time to get past the lock and start playing before it is interrupted.
    // With 20000 encounters to play it should not end by itself first.
    std::this_thread::sleep_for(1s);
    kill(resumed.Pid(), SIGINT);
    const int status = resumed.Wait(60s);
    // The arena reports an interrupt in the way shells do, as 128 plus the signal number: 130
    // where SIGINT is 2.
    EXPECT_EQ(status, 128 + SIGINT) << resumed.Stdout() << resumed.Stderr();
    EXPECT_EQ(resumed.Stderr().find("in use"), std::string::npos) << "a killed holder's lock is free";
    EXPECT_GE(Lines(m_directory.Path() / "busy" / "rounds.jsonl").size(), before.size());
}

TEST_F(TournamentFolderTest, OfTwoArenasStartedAtOnceIntoOneFolderOnlyOneWrites) {
    // Which process comes first is a matter of timing, so the race is run eight times, each in a
    // new folder that has no earlier rounds in it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string out = "both-" + std::to_string(attempt);
        ArenaProcess first(Tournament(out), m_directory.Path());
        ArenaProcess second(Tournament(out), m_directory.Path());
        const int firstStatus = first.Wait(120s);
        const int secondStatus = second.Wait(120s);
        // Either process may win, so the smaller and the larger status are checked instead of
        // first and second: one must finish with 0 and the other be refused with 2.
        EXPECT_EQ(std::min(firstStatus, secondStatus), 0) << first.Stderr() << second.Stderr();
        EXPECT_EQ(std::max(firstStatus, secondStatus), 2) << first.Stderr() << second.Stderr();
        EXPECT_EQ(SortedLines(m_directory.Path() / out / "rounds.jsonl"), SortedLines(Whole() / "rounds.jsonl"))
            << "attempt " << attempt << ": every round once";
    }
}

TEST_F(TournamentFolderTest, ResumeKeepsTheConcurrencyTheTournamentRanWith) {
    // The many encounters keep the run going until the signal below arrives. The folder must be
    // left unfinished, or the second pass would have nothing to resume.
    std::vector<std::string> arguments = Tournament("three", 20000);
    arguments.insert(arguments.end(), {"--concurrency", "3", "--keep-replays", "none"});
    // The first pass starts the tournament with --concurrency 3, and the second resumes it without
    // the option, so the 3 it prints must come from the folder.
    for (const bool resuming : {false, true}) {
        // The run before left its output in the same files, which the next
        // process empties only once it has started.
        std::filesystem::remove(m_directory.Path() / "arena-stdout.txt");
        ArenaProcess run(resuming ? std::vector<std::string>{"tournament", "--resume", "three"} : arguments,
                         m_directory.Path());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Waits for this text in the output before interrupting, so that the concurrency line has
        // a chance to be printed. The deadline keeps a silent process from hanging the test.
        while (run.Stdout().find("Files:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        kill(run.Pid(), SIGINT);
        ASSERT_EQ(run.Wait(60s), 128 + SIGINT) << run.Stderr();
        EXPECT_NE(run.Stdout().find("Concurrency: 3 "), std::string::npos) << resuming << "\n" << run.Stdout();
        // The command that an interrupted run suggests must carry the concurrency as well, on the
        // first run and on the resumed one.
        EXPECT_NE(run.Stderr().find("--resume three --concurrency 3"), std::string::npos) << run.Stderr();
    }
}

TEST_F(TournamentFolderTest, MergingAgainIntoAResumedMergeLosesNothing) {
    for (const std::string shard : {"0", "1"}) {
        std::vector<std::string> arguments = Tournament("shard-" + shard);
        arguments.insert(arguments.end(), {"--shard", shard + "/2"});
        ASSERT_EQ(Run(arguments).status, 0);
    }
    // Shard 1 is merged before it is done: the merged folder lacks its last encounters.
    const std::filesystem::path shard1 = m_directory.Path() / "shard-1" / "rounds.jsonl";
    // The complete lines are kept in memory so that the shard can be made whole again further
    // down, as if it had finished in the meantime.
    const std::vector<std::string> all = Lines(shard1);
    WriteLines(shard1, std::vector<std::string>(all.begin(), all.begin() + 4));
    EXPECT_EQ(Run({"merge", "--out", "merged", "shard-0", "shard-1"}).status, 0);
    ASSERT_EQ(Run({"tournament", "--resume", "merged"}).status, 0);
    ExpectWhole(m_directory.Path() / "merged", "the resumed merge");

    // The merged folder now holds rounds that its resume played and shard-1 lacks. Merging over
    // them without --update must be refused, and the folder must stay as it was.
    const Finished again = Run({"merge", "--out", "merged", "shard-0", "shard-1"});
    EXPECT_EQ(again.status, 2) << again.output << again.errors;
    EXPECT_NE(again.errors.find("--update"), std::string::npos) << again.errors;
    ExpectWhole(m_directory.Path() / "merged", "after a refused merge");

    WriteLines(shard1, all);
    // The rounds that the resume played now come in a second time from shard-1. The sorted
    // comparison below fails if any of them is written twice.
    const Finished update = Run({"merge", "--update", "--out", "merged", "shard-0", "shard-1"});
    EXPECT_EQ(update.status, 0) << update.output << update.errors;
    ExpectWhole(m_directory.Path() / "merged", "after merging again into it");
}

TEST_F(TournamentFolderTest, ResumeAndMergeNameARoundWrittenTwiceWithDifferentContentAlike) {
    // A whole run under a shard's name is enough for this test: merge takes it as its single
    // input, and resume can play on in it.
    const std::filesystem::path file = CopyOfWhole("shard-0") / "rounds.jsonl";
    std::vector<std::string> lines = Lines(file);
    nlohmann::json other = nlohmann::json::parse(lines[LineOf(lines, 2, 1)]);
    other["players"][1]["responseMs"] = nlohmann::json::array({2.5});
    lines.push_back(other.dump());
    WriteLines(file, lines);
    const std::string named = "encounter 2 round 1 appears twice with different content";
    // A merge cannot play anything, so it leaves the disputed round out and ends with 1. The
    // resume afterwards works on shard-0 itself and still finds both lines, which it mends by
    // playing, so it ends with 0.
    const Finished merged = Run({"merge", "--out", "merged", "shard-0"});
    EXPECT_EQ(merged.status, 1) << merged.output << merged.errors;
    EXPECT_NE(merged.errors.find(named), std::string::npos) << merged.errors;
    EXPECT_NE(merged.errors.find("left out"), std::string::npos) << merged.errors;
    const Finished resumed = Run({"tournament", "--resume", "shard-0"});
    EXPECT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_NE(resumed.output.find(named), std::string::npos) << resumed.output;
    EXPECT_NE(resumed.output.find("played again"), std::string::npos) << resumed.output;
}

TEST_F(TournamentFolderTest, AFullDiskStopsTheRunOnceAndAResumeWithRoomAgainEndsItWhole) {
    if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* what;
        std::vector<std::string> extra;  ///< options besides the first tournament's
        int freeKilobytes;               ///< left on the disk when the run starts
        const char* full;                ///< how the error names the file
    };
    const std::vector<Case> cases = {
        // Which file meets the full disk first depends on which of the
        // concurrent matches writes first: a replay or rounds.jsonl.
        {"replays kept: the match files fill the disk", {}, 160, "cannot write t/"},
        {"no replays: rounds.jsonl fills the disk", {"--keep-replays", "none"}, 8, "t/rounds.jsonl"},
    };
    const std::filesystem::path disk = m_directory.Path() / "disk";
    std::filesystem::create_directory(disk);
    for (const Case& c : cases) {
        // The script copies the finished folder to this place beside the disk, where it can be
        // read once the commands are done. The index keeps the two cases apart.
        const std::filesystem::path after = m_directory.Path() / ("after-" + std::to_string(&c - cases.data()));
        std::string run = ShellQuoted(ARENA_PROGRAM);
        for (const std::string& word : Tournament("t")) {
            run += " " + ShellQuoted(word);
        }
        for (const std::string& word : c.extra) {
            run += " " + ShellQuoted(word);
        }
        // The disk holds 4 MB; a filler leaves the run what the case gives
        // it, and goes once the run stopped, as an operator frees space.
        // What the arenas print goes beside the disk, which has no room for it.
        const std::string log = ShellQuoted(after.string() + ".txt");
        // The filler takes what the case does not leave free: with 160 KB free it is (4096 - 160)
        // * 1024 = 4030464 bytes. Each echo has to follow its arena at once, because $? holds the
        // status of the latest command only. The log is printed before the resume overwrites it.
        const std::string script =
            "head -c " + std::to_string((4096 - c.freeKilobytes) * 1024) + " /dev/zero > filler\n" + run + " > " +
            log + " 2>&1; echo \"run: $?\"; cat " + log + "\nrm filler\n" + ShellQuoted(ARENA_PROGRAM) +
            " tournament --resume t > " + log + " 2>&1; echo \"resume: $?\"; cat " + log + "\ncp -r t " +
            ShellQuoted(after.string()) + "\n";
        const std::vector<TestSupport::CommandRun> runs =
            TestSupport::RunCommandsOnSmallFileSystem(disk, 4096, {{"/bin/sh", "-c", script}}, disk);
        ASSERT_EQ(runs.size(), 1u) << c.what;
        const std::string& output = runs.front().output;
        // Cuts off the part printed before the resume's status, so the checks on `stopped` see
        // only the run that met the full disk. Without the marker the whole output is taken.
        const std::string stopped = output.substr(0, output.find("resume: "));
        EXPECT_NE(stopped.find("run: 1\n"), std::string::npos) << c.what << "\n" << output;
        const std::string cause = "No space left on device";
        EXPECT_NE(stopped.find(cause), std::string::npos) << c.what << "\n" << stopped;
        // The first and the last occurrence are the same one, so the cause is printed exactly
        // once, even though several matches may hit the full disk together.
        EXPECT_EQ(stopped.find(cause), stopped.rfind(cause)) << c.what << ": said once\n" << stopped;
        EXPECT_NE(stopped.find(c.full), std::string::npos) << c.what << "\n" << stopped;
        EXPECT_EQ(stopped.find(".tmp"), std::string::npos) << c.what << ": the file the user knows\n" << stopped;
        EXPECT_EQ(stopped.find("Standings: "), std::string::npos) << c.what << ": a path it did not write\n" << stopped;
        EXPECT_NE(output.find("resume: 0\n"), std::string::npos) << c.what << "\n" << output;
        // The case with --keep-replays none is held to its rounds alone; its standings are not
        // compared with those of the uninterrupted run.
        if (c.extra.empty()) {
            ExpectWhole(after, c.what);
        } else {
            EXPECT_EQ(SortedLines(after / "rounds.jsonl"), SortedLines(Whole() / "rounds.jsonl")) << c.what;
        }
    }
}

TEST_F(TournamentFolderTest, AReadOnlyFolderIsNamedWithItsCause) {
    if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::filesystem::path disk = m_directory.Path() / "disk";
    std::filesystem::create_directory(disk);
    std::string run = ShellQuoted(ARENA_PROGRAM);
    for (const std::string& word : Tournament("t")) {
        run += " " + ShellQuoted(word);
    }
    // The folder is made before the remount, since nothing can be created afterwards. The && chain
    // starts the arena only if both steps worked, while the echo after the semicolon runs in any
    // case and prints the status.
    const std::string script = "mkdir t && mount -o remount,ro " + ShellQuoted(disk.string()) + " && " + run +
                               "; echo \"run: $?\"";
    const std::vector<TestSupport::CommandRun> runs =
        TestSupport::RunCommandsOnSmallFileSystem(disk, 1024, {{"/bin/sh", "-c", script}}, disk);
    ASSERT_EQ(runs.size(), 1u);
    const std::string& output = runs.front().output;
    // The status is 2, a refusal to start, and not the 1 of a run that a full disk stops midway:
    // the lock is the file that fails, before a round is played.
    EXPECT_NE(output.find("run: 2"), std::string::npos) << output;
    EXPECT_NE(output.find("t/arena.lock: Read-only file system"), std::string::npos) << output;
    EXPECT_EQ(output.find(".tmp"), std::string::npos) << output;
}

}  // namespace
}  // namespace ArenaTest
