/*
 * Checks how rounds are stored as lines of JSON: a line reads back to the same round,
 * contradicting or damaged lines are refused with a reason, and the file keeps whole lines through
 * failures. SampleRound and Line give the expected bytes, which are compared with text read from
 * disk without RoundsFile. After a failed append a RoundsFile is expected to refuse later appends,
 * and another object has to open the file to go on. Tests that change process limits or mounts run
 * through helpers whose outcome must be "passed".
 */
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "TestSupport/FileText.h"
#include "TestSupport/ForkedCheck.h"
#include "TestSupport/SmallFileSystem.h"

#include "TestSupport/FolderAt.h"
#include "Support/TempDirectory.h"
#include "Tournament/RoundRecord.h"

namespace Arena {
namespace {

// A round whose fields agree wherever the reader cross-checks them: the loser's end at 40 fits the
// ticks, its one death and its second place, while the winner keeps the default end and no deaths.
// The loser comes first, so the seating is {0, 2} and the placings {2, 1}. Entrant 2 needs at
// least three entrants, so the readers below are given 3 entrants and 2 seats.
RoundRecord SampleRound(int encounter, int round) {
    RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.mapSeed = 18446744073709551557ull;  // beyond a signed 64-bit number
    record.ticks = 40;
    PlayerRound winner;
    winner.entrant = 2;
    winner.place = 1;
    winner.won = true;
    winner.counts.kills = 1;
    winner.counts.bombsLaid = 3;
    winner.responseMs = {0.25, 1.5};
    PlayerRound loser;
    loser.entrant = 0;
    loser.end = 40;
    loser.place = 2;
    loser.counts.deaths = 1;
    loser.counts.ticksWithoutAction = 40;
    record.players = {loser, winner};
    return record;
}

std::string Line(const RoundRecord& round) {
    return RoundToJson(round).dump() + "\n";
}

TEST(RoundRecordTest, ALineReadsBackToTheSameRound) {
    const RoundRecord round = SampleRound(4, 1);
    const RoundsFileContents contents = ReadRoundsText(Line(round), 3, 2);
    ASSERT_EQ(contents.error, "");
    ASSERT_EQ(contents.rounds.size(), 1u);
    EXPECT_EQ(contents.rounds[0], round);
    EXPECT_EQ(round.Seating(), (std::vector<int>{0, 2}));
    EXPECT_EQ(round.Placings(), (std::vector<int>{2, 1}));
}

TEST(RoundRecordTest, ATornLastLineIsSkippedAndDamagedLinesAreNamedWhileTheRestIsRead) {
    const std::string first = Line(SampleRound(0, 0));
    const std::string second = Line(SampleRound(0, 1));
    // Half a line with no line feed at the end counts as a write that was interrupted: it is
    // flagged, but is neither an error nor damage.
    const RoundsFileContents torn = ReadRoundsText(first + second.substr(0, second.size() / 2), 3, 2);
    EXPECT_EQ(torn.error, "");
    EXPECT_TRUE(torn.tornLastLine);
    EXPECT_TRUE(torn.damaged.empty());
    EXPECT_EQ(torn.rounds.size(), 1u);

    // The same half with a line feed is damage. The text then has five lines: cut, first round,
    // blank, cut, second round, so the damage is at 1 and 4 and both rounds are still read.
    const std::string cut = second.substr(0, second.size() / 2) + "\n";
    const RoundsFileContents broken = ReadRoundsText(cut + first + "\n" + cut + second, 3, 2);
    EXPECT_FALSE(broken.tornLastLine);
    EXPECT_EQ(broken.damaged, (std::vector<DamagedLine>{{1, "not JSON"}, {4, "not JSON"}}))
        << "the blank line 3 is neither a round nor damage";
    ASSERT_EQ(broken.rounds.size(), 2u);
    EXPECT_EQ(broken.rounds[0], SampleRound(0, 0));
    EXPECT_EQ(broken.rounds[1], SampleRound(0, 1));
}

TEST(RoundRecordTest, RefusesRoundsThatDoNotFitTheTournament) {
    // Going through text gives the numbers the JSON types that a line read from a file has.
    const nlohmann::json good = nlohmann::json::parse(RoundToJson(SampleRound(1, 0)).dump());
    struct Case {
        const char* what;
        nlohmann::json::json_pointer pointer;
        nlohmann::json value;
    };
    // Each entry changes one value of the good round. Several are the first value outside a limit:
    // entrant 3 of 3, round 2 of 2, death 41 with 40 ticks. Entrant 2 already belongs to the other
    // player, and place 1 does not suit the player who lost.
    const std::vector<Case> cases = {
        {"entrant out of range", nlohmann::json::json_pointer("/players/0/entrant"), 3},
        {"entrant twice", nlohmann::json::json_pointer("/players/0/entrant"), 2},
        {"round beyond the seats", nlohmann::json::json_pointer("/round"), 2},
        {"negative seed", nlohmann::json::json_pointer("/mapSeed"), -1},
        {"place that does not follow", nlohmann::json::json_pointer("/players/0/place"), 1},
        {"death after the round", nlohmann::json::json_pointer("/players/0/death"), 41},
        {"text for a count", nlohmann::json::json_pointer("/players/1/kills"), "1"},
        {"negative response", nlohmann::json::json_pointer("/players/1/responseMs/0"), -2.0},
        {"response no tick waits for", nlohmann::json::json_pointer("/players/1/responseMs/0"), 1e300},
        {"missing players", nlohmann::json::json_pointer("/players"), nullptr},
    };
    for (const Case& c : cases) {
        nlohmann::json line = good;
        line[c.pointer] = c.value;
        std::string error;
        EXPECT_FALSE(RoundFromJson(line, 3, 2, error)) << c.what;
        EXPECT_NE(error, "") << c.what;
    }
    // The unedited round has to pass, or the refusals above would prove nothing about the edits.
    std::string error;
    EXPECT_TRUE(RoundFromJson(good, 3, 2, error)) << error;
}

TEST(RoundRecordTest, RefusesRoundsWhoseFieldsContradictEachOther) {
    using Pointer = nlohmann::json::json_pointer;
    const nlohmann::json good = nlohmann::json::parse(RoundToJson(SampleRound(1, 0)).dump());
    struct Case {
        std::vector<std::pair<const char*, nlohmann::json>> edits;
        const char* error;
    };
    // The messages count players from 1, so /players/0 is player 1. They are compared whole, so
    // the order of the reader's checks matters: the first entry breaks both the placings and the
    // won flags and must be refused for the placings.
    const std::vector<Case> cases = {
        {{{"/placings", {1, 2}}, {"/players/0/won", true}, {"/players/1/won", false}},
         "'placings' is not the players' places"},
        {{{"/players/0/won", true}, {"/players/1/won", false}}, "'won' of player 1 does not follow from the deaths"},
        {{{"/players/1/drew", true}}, "'drew' of player 2 does not follow from the deaths"},
        {{{"/seating", {2, 0}}}, "'seating' is not the players' entrants"},
        {{{"/players/0/deaths", 0}}, "'deaths' of player 1 does not follow from 'death'"},
        {{{"/players/1/deathsByOwnBomb", 1}}, "'deathsByOwnBomb' of player 2 exceeds its 'deaths'"},
    };
    for (const Case& test : cases) {
        nlohmann::json line = good;
        for (const auto& [pointer, value] : test.edits) {
            line[Pointer(pointer)] = value;
        }
        std::string error;
        EXPECT_FALSE(RoundFromJson(line, 3, 2, error)) << test.error;
        EXPECT_EQ(error, test.error);
    }

    // Both fall in the last tick: a shared first place, and a draw for each.
    RoundRecord draw = SampleRound(1, 0);
    draw.players[1].end = 40;
    draw.players[1].won = false;
    // Set along with end, as a death tick without a counted death is itself refused.
    draw.players[1].counts.deaths = 1;
    for (PlayerRound& player : draw.players) {
        player.place = 1;
        player.drew = true;
    }
    std::string error;
    EXPECT_TRUE(RoundFromJson(nlohmann::json::parse(RoundToJson(draw).dump()), 3, 2, error)) << error;
}

class RoundsFileTest : public ::testing::Test {
protected:
    const FolderHandle& Folder() const { return m_folder; }
    std::filesystem::path Path() const { return m_directory.Path() / kName; }
    std::string Text() const { return TestSupport::ReadFile(Path()); }

    static constexpr const char* kName = "rounds.jsonl";

private:
    TempDirectory m_directory;
    // Initialised from m_directory, so it has to stay declared after it.
    FolderHandle m_folder = TestSupport::FolderAt(m_directory.Path());
};

TEST_F(RoundsFileTest, AppendsEachCallsLinesInFileOrderReadableWhileOpen) {
    EXPECT_TRUE(ReadRoundsFile(Folder(), kName, 3, 2).rounds.empty()) << "a missing file reads as empty";
    RoundsFile file;
    ASSERT_TRUE(file.Open(Folder(), kName)) << file.Error();
    ASSERT_TRUE(file.Append({SampleRound(0, 0), SampleRound(0, 1)})) << file.Error();
    // Read through the path while the file is open and before any Sync, so Append must have handed
    // its lines to the system by the time it returns.
    EXPECT_EQ(Text(), Line(SampleRound(0, 0)) + Line(SampleRound(0, 1)));
    ASSERT_TRUE(file.Append({SampleRound(1, 0)})) << file.Error();
    ASSERT_TRUE(file.Sync()) << file.Error();
    RoundsFile reopened;
    ASSERT_TRUE(reopened.Open(Folder(), kName)) << reopened.Error();
    EXPECT_EQ(reopened.CutOnOpen(), 0u);
    ASSERT_TRUE(reopened.Append({SampleRound(1, 1)})) << reopened.Error();
    EXPECT_EQ(ReadRoundsFile(Folder(), kName, 3, 2).rounds,
              (std::vector<RoundRecord>{SampleRound(0, 0), SampleRound(0, 1), SampleRound(1, 0), SampleRound(1, 1)}));
}

TEST_F(RoundsFileTest, OpenCutsAnUnfinishedLastLineSoThatTheNextLineDoesNotJoinIt) {
    const std::string whole = Line(SampleRound(0, 0));
    // Longer than the piece Open reads back at a time, and without a line feed in it.
    const std::string longTail = "{\"encounter\":1," + std::string(150'000, ' ');
    // The text in before must remain, the one in tail must be cut off by Open. The second entry's
    // tail is a complete JSON round: both sample lines have the same length, so whole.size() - 1
    // drops just the line feed, and without that the round does not count as written. With an
    // empty before, there is no line feed to find and the whole file goes.
    const struct {
        const char* what;
        std::string before;
        std::string tail;
    } cases[] = {
        {"half a round after a whole one", whole, Line(SampleRound(0, 1)).substr(0, 30)},
        {"a whole round without its line feed", whole, Line(SampleRound(0, 1)).substr(0, whole.size() - 1)},
        {"nothing whole at all", "", "{\"enc"},
        {"a tail longer than a piece", whole, longTail},
        {"many whole lines and a long tail", std::string(70'000, '\n') + whole, longTail},
    };
    for (const auto& [what, before, tail] : cases) {
        SCOPED_TRACE(what);
        TestSupport::WriteFile(Path(), before + tail);
        RoundsFile file;
        ASSERT_TRUE(file.Open(Folder(), kName)) << file.Error();
        EXPECT_EQ(file.CutOnOpen(), tail.size());
        EXPECT_EQ(Text(), before);
        ASSERT_TRUE(file.Append({SampleRound(1, 0)})) << file.Error();
        const RoundsFileContents contents = ReadRoundsFile(Folder(), kName, 3, 2);
        EXPECT_TRUE(contents.damaged.empty());
        EXPECT_FALSE(contents.tornLastLine);
        ASSERT_FALSE(contents.rounds.empty());
        EXPECT_EQ(contents.rounds.back(), SampleRound(1, 0));
    }
}

TEST_F(RoundsFileTest, AShortWriteThenAFailureCutsTheFileBackToItsLastWholeLineAndStaysFailed) {
    // A file-size limit is a real short write then EFBIG, on any file system.
    const std::string first = Line(SampleRound(0, 0));
    // Runs in a child process because the signal setting and the size limit below apply to the
    // whole process and would reach the other tests.
    const std::string outcome = TestSupport::RunForked([&] {
        RoundsFile file;
        ASSERT_TRUE(file.Open(Folder(), kName)) << file.Error();
        ASSERT_TRUE(file.Append({SampleRound(0, 0)})) << file.Error();
        // By default SIGXFSZ ends the process; ignored, a write beyond the limit fails with EFBIG
        // instead, which the file can report.
        signal(SIGXFSZ, SIG_IGN);
        // Leaves 100 bytes after the first line, so that part of the next write goes in before one
        // fails and there is something to cut back.
        const rlimit limit{first.size() + 100, first.size() + 100};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_FALSE(file.Append({SampleRound(0, 1), SampleRound(1, 0)}));
        const std::string expected = "cannot write " + Path().string() + ": " + std::strerror(EFBIG);
        EXPECT_EQ(file.Error(), expected);
        EXPECT_EQ(Text(), first) << "the lines that did not fit are gone whole";
        EXPECT_FALSE(file.Append({SampleRound(0, 1)})) << "a later round that would fit must not count either";
        EXPECT_FALSE(file.Sync());
        EXPECT_EQ(file.Error(), expected) << "said once";
        EXPECT_EQ(Text(), first);
    });
    EXPECT_EQ(outcome, "passed");
}

TEST_F(RoundsFileTest, VisitsEachLineInFileOrderAndReportsATornLastLine) {
    const std::string round = Line(SampleRound(0, 0));
    // Six lines: a round, an object lacking its round number, a blank, a second round, text that
    // is not JSON, and 20 characters with no line feed. The blank keeps its number but calls
    // nothing, and the last is told through tornLine instead of the damage callback.
    TestSupport::WriteFile(Path(), round + "{\"encounter\": 1}\n\n" + Line(SampleRound(0, 1)) + "not json\n" +
                                       round.substr(0, 20));
    std::vector<std::string> seen;
    const RoundsReadEnd end = ForEachRoundLine(
        Folder(), kName, 3, 2,
        {[&seen](const RoundRecord& read, int line) {
             seen.push_back(std::to_string(line) + ": round " + std::to_string(read.round));
         },
         [&seen](const DamagedLine& damaged) {
             seen.push_back(std::to_string(damaged.line) + ": " + damaged.reason);
         }});
    EXPECT_EQ(end.error, "");
    EXPECT_EQ(end.tornLine, 6);
    EXPECT_EQ(seen, (std::vector<std::string>{"1: round 0", "2: 'round' is missing or not a whole number",
                                              "4: round 1", "5: not JSON"}));

    // A link that leads nowhere is an error, while ReadRoundsFile above takes a missing file as
    // empty. Only the start of the message is checked, not the system's reason.
    std::filesystem::remove(Path());
    std::filesystem::create_symlink(Path().parent_path() / "elsewhere", Path());
    EXPECT_NE(ForEachRoundLine(Folder(), kName, 3, 2, {}).error.find("cannot read " + Path().string() + ": "),
              std::string::npos);
}

TEST_F(RoundsFileTest, RewritesFromAStreamOfKeptRoundsOrLeavesTheFileAsItWas) {
    RoundsFile file;
    ASSERT_TRUE(file.Open(Folder(), kName)) << file.Error();
    ASSERT_TRUE(file.Append({SampleRound(0, 0), SampleRound(0, 1), SampleRound(1, 0)})) << file.Error();
    const std::string before = Text();

    // Hands over one round before failing, so that Rewrite has something to discard: neither the
    // old text nor the folder may show a trace of it.
    const RoundSource failing = [](const RoundSink& keep, std::string& error) {
        keep(SampleRound(5, 0));
        error = "the source gave up";
        return false;
    };
    EXPECT_FALSE(file.Rewrite(Folder(), kName, failing));
    EXPECT_EQ(file.Error(), "the source gave up");
    EXPECT_EQ(Text(), before);
    EXPECT_FALSE(std::filesystem::exists(Path().string() + ".tmp"));

    // The kept rounds are read from the file being replaced, one at a time.
    const RoundSource completeEncounters = [this](const RoundSink& keep, std::string& error) {
        // Reads the old file while Rewrite is storing what keep receives, which works only if the
        // old content stays in place until the source returns. An empty error means success.
        const RoundsReadEnd end = ForEachRoundLine(Folder(), kName, 3, 2, {[&keep](const RoundRecord& round, int) {
                                                       if (round.encounter == 0) {
                                                           keep(round);
                                                       }
                                                   },
                                                   {}});
        error = end.error;
        return error.empty();
    };
    // The same object that just failed a Rewrite succeeds here, so a source that gives up does not
    // put it in the lasting failed state that a failed Append does.
    ASSERT_TRUE(file.Rewrite(Folder(), kName, completeEncounters)) << file.Error();
    // Has to land in the new file without another Open; round 0 of encounter 1 was dropped by the
    // rewrite and comes back as the third line.
    ASSERT_TRUE(file.Append({SampleRound(1, 0)})) << file.Error();
    EXPECT_EQ(Text(), Line(SampleRound(0, 0)) + Line(SampleRound(0, 1)) + Line(SampleRound(1, 0)));
}

// Runs against a small mounted file system to get real ENOSPC and EROFS errors. SetUp skips the
// test where such a mount is unavailable, and otherwise creates the folder that serves as the
// mount point.
class RoundsFileSmallFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = TestSupport::SmallFileSystemUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        std::filesystem::create_directory(Mount());
    }
    std::filesystem::path Mount() const { return m_directory.Path() / "small"; }
    std::filesystem::path Path() const { return Mount() / "rounds.jsonl"; }
    static std::string Expected(const std::filesystem::path& path, int cause) {
        return "cannot write " + path.string() + ": " + std::strerror(cause);
    }
    /// What a reader finds: whole rounds only.
    void ExpectWholeRounds(const FolderHandle& folder, std::size_t count) const {
        const RoundsFileContents contents = ReadRoundsFile(folder, "rounds.jsonl", 3, 2);
        EXPECT_EQ(contents.error, "");
        EXPECT_TRUE(contents.damaged.empty());
        EXPECT_FALSE(contents.tornLastLine);
        EXPECT_EQ(contents.rounds.size(), count);
    }

private:
    TempDirectory m_directory;
};

TEST_F(RoundsFileSmallFileSystemTest, AFullDiskLeavesWholeLinesAndOneErrorEvenOnceSpaceIsFreed) {
    // On a full disk a file can still grow inside its last block, so one short line might fit;
    // forty lines go beyond it.
    std::vector<RoundRecord> many;
    for (int encounter = 0; encounter < 40; ++encounter) {
        many.push_back(SampleRound(encounter, 0));
    }
    const std::string outcome = TestSupport::RunOnSmallFileSystem(Mount(), 256, [&] {
        const FolderHandle folder = TestSupport::FolderAt(Mount());
        RoundsFile file;
        ASSERT_TRUE(file.Open(folder, "rounds.jsonl")) << file.Error();
        ASSERT_TRUE(file.Append({SampleRound(0, 0)})) << file.Error();
        const std::string before = TestSupport::ReadFile(Path());
        ASSERT_TRUE(TestSupport::FillFileSystem(Mount() / "filler"));

        EXPECT_FALSE(file.Append(many));
        EXPECT_EQ(file.Error(), Expected(Path(), ENOSPC));
        EXPECT_EQ(TestSupport::ReadFile(Path()), before) << "no part of a line stays";
        // Space freed mid-run: the failed file takes no later round.
        std::filesystem::remove(Mount() / "filler");
        EXPECT_FALSE(file.Append({SampleRound(1, 0)}));
        EXPECT_EQ(file.Error(), Expected(Path(), ENOSPC));
        ExpectWholeRounds(folder, 1);
        // What a resume opens again goes on after the last whole line.
        RoundsFile again;
        ASSERT_TRUE(again.Open(folder, "rounds.jsonl")) << again.Error();
        EXPECT_EQ(again.CutOnOpen(), 0u);
        ASSERT_TRUE(again.Append({SampleRound(1, 0)})) << again.Error();
        ExpectWholeRounds(folder, 2);
    });
    EXPECT_EQ(outcome, "passed");
}

TEST_F(RoundsFileSmallFileSystemTest, AReadOnlyMountIsReadButNotOpenedForWriting) {
    const std::string outcome = TestSupport::RunOnSmallFileSystem(Mount(), 256, [&] {
        const FolderHandle folder = TestSupport::FolderAt(Mount());
        {
            // The block closes the file before the remount, as Linux refuses to make a mount
            // read-only while a file on it is open for writing.
            RoundsFile file;
            ASSERT_TRUE(file.Open(folder, "rounds.jsonl")) << file.Error();
            ASSERT_TRUE(file.Append({SampleRound(0, 0)})) << file.Error();
        }
        ASSERT_TRUE(TestSupport::RemountReadOnly(Mount())) << std::strerror(errno);
        RoundsFile file;
        EXPECT_FALSE(file.Open(folder, "rounds.jsonl"));
        EXPECT_EQ(file.Error(), Expected(Path(), EROFS));
        EXPECT_FALSE(file.Rewrite(folder, "rounds.jsonl", {SampleRound(0, 0)}));
        EXPECT_EQ(file.Error(), Expected(Path(), EROFS)) << "named as the user knows it, not as the file beside";
        ExpectWholeRounds(folder, 1);
    });
    EXPECT_EQ(outcome, "passed");
}

}  // namespace
}  // namespace Arena
