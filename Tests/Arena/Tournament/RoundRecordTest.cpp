#include <gtest/gtest.h>

#include "TestSupport/FolderAt.h"
#include "Support/TempDirectory.h"
#include "Tournament/RoundRecord.h"

namespace Arena {
namespace {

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
    const RoundsFileContents torn = ReadRoundsText(first + second.substr(0, second.size() / 2), 3, 2);
    EXPECT_EQ(torn.error, "");
    EXPECT_TRUE(torn.tornLastLine);
    EXPECT_TRUE(torn.damaged.empty());
    EXPECT_EQ(torn.rounds.size(), 1u);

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
    const nlohmann::json good = nlohmann::json::parse(RoundToJson(SampleRound(1, 0)).dump());
    struct Case {
        const char* what;
        nlohmann::json::json_pointer pointer;
        nlohmann::json value;
    };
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
    draw.players[1].counts.deaths = 1;
    for (PlayerRound& player : draw.players) {
        player.place = 1;
        player.drew = true;
    }
    std::string error;
    EXPECT_TRUE(RoundFromJson(nlohmann::json::parse(RoundToJson(draw).dump()), 3, 2, error)) << error;
}

TEST(RoundsFileTest, AppendsFlushedLinesAndRewritesToTheCompleteOnes) {
    TempDirectory directory;
    const FolderHandle folder = TestSupport::FolderAt(directory.Path());
    const std::string name = "rounds.jsonl";
    EXPECT_TRUE(ReadRoundsFile(folder, name, 3, 2).rounds.empty()) << "a missing file reads as empty";
    {
        RoundsFile file;
        ASSERT_TRUE(file.Open(folder, name)) << file.Error();
        ASSERT_TRUE(file.Append(SampleRound(0, 0)));
        ASSERT_TRUE(file.Append(SampleRound(0, 1)));
        // Flushed: readable while the file is still open.
        EXPECT_EQ(ReadRoundsFile(folder, name, 3, 2).rounds.size(), 2u);
        ASSERT_TRUE(file.Append(SampleRound(1, 0)));
    }
    RoundsFile file;
    ASSERT_TRUE(file.Rewrite(folder, name, {SampleRound(0, 0), SampleRound(0, 1)})) << file.Error();
    ASSERT_TRUE(file.Append(SampleRound(1, 0)));
    const RoundsFileContents contents = ReadRoundsFile(folder, name, 3, 2);
    ASSERT_EQ(contents.rounds.size(), 3u);
    EXPECT_EQ(contents.rounds[2].encounter, 1);
}

}  // namespace
}  // namespace Arena
