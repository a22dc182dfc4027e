/*
 * Checks which recorded rounds a resumed tournament may reuse, and what it reports about the rest.
 * Records are built from a real two-entrant schedule, then spoiled one way at a time. A helper
 * drives the audit in its working order: note every record, compare contents if asked to, collect
 * the findings, then take rounds one by one. Expectations cover the rounds kept, the wording of
 * the findings and the number of misfits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tournament/RoundsAudit.h"

namespace Arena {
namespace {

// Two entrants, two seats: encounters of two rounds.
const ScheduleOptions kOptions{2, 2, Format::ROUND_ROBIN, 6, 5};

/// Round `round` of scheduled encounter `encounter`, won by its first seat.
RoundRecord Round(int encounter, int round, int ticks = 30) {
    // Seating and map seed come from the real schedule, so a record fits until a test alters it.
    // The encounter must be one of the six scheduled; a number beyond them has to be set
    // afterwards.
    const Encounter scheduled = Schedule(kOptions).At(encounter);
    RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.mapSeed = scheduled.mapSeed;
    record.ticks = ticks;
    for (std::size_t seat = 0; seat < scheduled.seating.size(); ++seat) {
        PlayerRound player;
        player.entrant = scheduled.seating[seat];
        player.place = seat == 0 ? 1 : 2;
        player.won = seat == 0;
        // The winner's end is left as constructed. Because the loser's end follows `ticks`,
        // records made with 30 and 31 differ in both fields.
        if (seat != 0) {
            player.end = ticks;
        }
        record.players.push_back(player);
    }
    return record;
}

struct Result {
    std::vector<std::pair<int, int>> kept;  ///< (encounter, round) taken, in file order
    std::vector<std::string> findings;
    int misfits = 0;
};

/// Runs the three passes over `file` as a resume does.
Result Audit(const std::vector<RoundRecord>& file, const std::function<void(RoundsAudit&)>& between = {}) {
    RoundsAudit audit(kOptions, Shard());
    for (std::size_t line = 0; line < file.size(); ++line) {
        // Positions count from one, and both passes must give a record the same label, since a
        // finding can cite two of them.
        audit.Note(file[line], "rounds.jsonl:" + std::to_string(line + 1));
    }
    if (audit.NeedsSecondLook()) {
        for (std::size_t line = 0; line < file.size(); ++line) {
            audit.Compare(file[line], "rounds.jsonl:" + std::to_string(line + 1));
        }
    }
    // The hook runs before findings are collected and rounds are taken, so a drop made in it shows
    // in both.
    if (between) {
        between(audit);
    }
    Result result;
    result.findings = audit.Findings("played again");
    for (const RoundRecord& round : file) {
        // A second copy of a round must be refused here, or `kept` would list it twice.
        if (audit.Take(round)) {
            result.kept.emplace_back(round.encounter, round.round);
        }
    }
    result.misfits = audit.Misfits();
    return result;
}

bool Says(const Result& result, const std::string& text) {
    for (const std::string& finding : result.findings) {
        if (finding.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(RoundsAuditTest, KeepsWholeEncountersOnceAndSaysWhatItDroppedAndWhy) {
    RoundRecord foreign = Round(1, 0);
    // Encounter and round number still fit; only the map seed tells this record from one of our
    // own.
    foreign.mapSeed += 1;
    const std::vector<RoundRecord> whole = {Round(0, 0), Round(0, 1), Round(1, 1), Round(1, 0)};
    struct Case {
        const char* what;
        std::vector<RoundRecord> file;
        std::vector<std::pair<int, int>> kept;
        const char* said;  ///< in a finding; empty: no finding
        int misfits = 0;
    };
    // In the third case round 0 of encounter 1 stands at positions 3 and 5 with 30 and 31 ticks.
    // Neither copy can be preferred, so the undisputed round 1 goes too and only encounter 0 is
    // kept.
    const std::vector<Case> cases = {
        {"whole encounters, rounds in any order", whole, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, ""},
        {"every round twice, the same",
         {Round(0, 0), Round(0, 1), Round(0, 0), Round(0, 1)},
         {{0, 0}, {0, 1}},
         "2 rounds appear more than once with the same content"},
        {"a round twice, different",
         {Round(0, 0), Round(0, 1), Round(1, 0), Round(1, 1), Round(1, 0, 31)},
         {{0, 0}, {0, 1}},
         "encounter 1 round 0 appears twice with different content (rounds.jsonl:3 and rounds.jsonl:5)"},
        {"an encounter played in part",
         {Round(0, 0), Round(2, 1), Round(0, 1)},
         {{0, 0}, {0, 1}},
         "1 encounter was played in part (2): its rounds are dropped and it is played again"},
        {"a round of another tournament", {Round(0, 0), Round(0, 1), foreign}, {{0, 0}, {0, 1}}, "", 1},
    };
    for (const Case& c : cases) {
        const Result result = Audit(c.file);
        EXPECT_EQ(result.kept, c.kept) << c.what;
        EXPECT_EQ(result.misfits, c.misfits) << c.what;
        if (std::string(c.said).empty()) {
            // The streamed message is evaluated only on failure, so `front()` is read only when
            // there is a finding.
            EXPECT_TRUE(result.findings.empty()) << c.what << ": " << result.findings.front();
        } else {
            EXPECT_TRUE(Says(result, c.said)) << c.what << ": " << testing::PrintToString(result.findings);
        }
    }
}

TEST(RoundsAuditTest, AMisfitNamesWhereItStoodAndWhy) {
    RoundsAudit audit(kOptions, Shard());
    RoundRecord beyond = Round(0, 0);
    beyond.encounter = 9;
    RoundRecord foreign = Round(3, 1);
    foreign.mapSeed = 42;
    audit.Note(beyond, "rounds.jsonl:1");
    audit.Note(foreign, "rounds.jsonl:2");
    EXPECT_EQ(audit.Misfits(), 2);
    // Both misfits are counted, but the text stays with the one noted first.
    EXPECT_EQ(audit.FirstMisfit(), "rounds.jsonl:1: encounter 9 is not scheduled (the schedule has 6)");

    RoundsAudit sharded(kOptions, Shard{1, 2});
    sharded.Note(Round(0, 0), "rounds.jsonl:7");
    EXPECT_EQ(sharded.Misfits(), 1);
    EXPECT_EQ(sharded.FirstMisfit(), "rounds.jsonl:7: encounter 0 is not one of shard 1/2's");
}

TEST(RoundsAuditTest, ADroppedEncounterAndACutLineAreNamed) {
    const std::vector<RoundRecord> file = {Round(0, 0), Round(0, 1), Round(1, 0), Round(1, 1)};
    const Result result = Audit(file, [](RoundsAudit& audit) {
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_TRUE(audit.IsWhole(1));
        audit.Drop(1, "its results.json is missing");
        audit.NoteTornLastLine("t/rounds.jsonl");
    });
    // Encounter 1 was whole, so only the explicit drop keeps its rounds out.
    EXPECT_EQ(result.kept, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    EXPECT_TRUE(Says(result, "encounter 1: its results.json is missing; its rounds are dropped and it is played again"));
    EXPECT_TRUE(Says(result, "t/rounds.jsonl: the last line was cut short"));
}

}  // namespace
}  // namespace Arena
