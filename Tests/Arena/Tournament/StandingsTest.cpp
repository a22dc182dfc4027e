/*
 * Checks how finished rounds become scores, ratings and the verdict of a sequential test between
 * two entrants. Hand-made two-seat rounds are fed in, often in awkward orders, and the totals,
 * tables, JSON and test state are read back. Rounds count only once their encounter is complete,
 * and the sequential test additionally takes encounters in schedule order and stops where it first
 * decides. Several tests therefore compare runs that differ only in the order of arrival.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Tournament/Standings.h"

namespace Arena {
namespace {

// Negative so that it equals no seat, which leaves both players without a win in a draw.
constexpr int kDraw = -1;

/// A two-seat round: the seat `winnerSeat` outlives the other, or both die in
/// the same tick on kDraw.
RoundRecord TwoSeatRound(int encounter, int round, int first, int second, int winnerSeat) {
    // `winnerSeat` names a seat, not an entrant. Tests swap the entrants in the second round, so
    // in `TwoSeatRound(0, 1, 1, 0, 1)` seat 1 holds entrant 0, who wins.
    RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.ticks = 30;
    std::vector<RoundEnd> ends = {30, 30};
    if (winnerSeat != kDraw) {
        // No end means the player was still alive when the round finished. Places are derived from
        // these ends, so an end of 30 for both gives the draw.
        ends[static_cast<std::size_t>(winnerSeat)] = std::nullopt;
    }
    const std::vector<int> placings = Placings(ends);
    for (int seat = 0; seat < 2; ++seat) {
        PlayerRound player;
        player.entrant = seat == 0 ? first : second;
        player.end = ends[static_cast<std::size_t>(seat)];
        player.place = placings[static_cast<std::size_t>(seat)];
        player.won = winnerSeat == seat;
        player.drew = winnerSeat == kDraw;
        player.counts.deaths = player.end ? 1 : 0;
        record.players.push_back(player);
    }
    return record;
}

TEST(StandingsTest, AnEncounterCountsOnlyWhenAllItsRoundsAreIn) {
    Standings standings({"a", "b"}, 2, std::nullopt, 1);
    EXPECT_FALSE(standings.AddRound(TwoSeatRound(0, 0, 0, 1, 0)));
    EXPECT_EQ(standings.CompletedEncounters(), 0);
    // The first round is held back until its partner arrives, so the pair has no rounds yet.
    EXPECT_EQ(standings.Pairwise().Rounds(0, 1), 0);
    EXPECT_TRUE(standings.AddRound(TwoSeatRound(0, 1, 0, 1, kDraw)));
    // The repeat carries another result, yet it must neither count nor replace the stored round.
    EXPECT_FALSE(standings.AddRound(TwoSeatRound(0, 1, 0, 1, 1))) << "a round added twice";
    EXPECT_EQ(standings.CompletedEncounters(), 1);
    // A win is one point and a draw half a point.
    EXPECT_EQ(standings.Pairwise().Points(0, 1), 1.5);
    EXPECT_EQ(standings.Totals()[0].wins, 1);
    EXPECT_EQ(standings.Totals()[0].draws, 1);
    // Entrant 1 died in the lost round and in the drawn one.
    EXPECT_EQ(standings.Totals()[1].counts.deaths, 2);
    EXPECT_TRUE(standings.IsComplete(0));
    EXPECT_FALSE(standings.IsComplete(1));
}

TEST(StandingsTest, TheSameRoundsInAnyOrderGiveTheSameStandings) {
    std::vector<RoundRecord> rounds;
    for (int encounter = 0; encounter < 30; ++encounter) {
        // The pairs cycle through (0, 1), (1, 2) and (2, 0). Thirty encounters give each pair ten,
        // or 20 rounds, which is the "(20)" looked for in the pairwise table.
        const int first = encounter % 3;
        const int second = (encounter + 1) % 3;
        for (int round = 0; round < 2; ++round) {
            const int winner = (encounter * 7 + round) % 5 == 0 ? kDraw : (encounter + round) % 2;
            rounds.push_back(TwoSeatRound(encounter, round, first, second, winner));
        }
    }
    Standings inOrder({"a", "b", "c"}, 2, std::nullopt, 9);
    for (const RoundRecord& round : rounds) {
        inOrder.AddRound(round);
    }
    // Reversing the rounds also brings round 1 of each encounter in before round 0.
    std::reverse(rounds.begin(), rounds.end());
    Standings reversed({"a", "b", "c"}, 2, std::nullopt, 9);
    for (const RoundRecord& round : rounds) {
        reversed.AddRound(round);
    }
    // Comparing the dumped text covers ratings and intervals to the last digit, so even a
    // different order of summation would show.
    EXPECT_EQ(inOrder.ToJson(inOrder.Rate(), 12).dump(), reversed.ToJson(reversed.Rate(), 12).dump());
    const RatedStandings rated = inOrder.Rate();
    EXPECT_TRUE(rated.shown);
    const std::string table = inOrder.FormatStandings(rated);
    EXPECT_NE(table.find("rating"), std::string::npos);
    EXPECT_NE(inOrder.FormatPairwise(rated).find("(20)"), std::string::npos) << inOrder.FormatPairwise(rated);
}

TEST(StandingsTest, TiedEntrantsKeepTheirEntrantOrder) {
    Standings standings({"a", "b", "c"}, 2, std::nullopt, 1);
    // Every round is drawn and the seats are swapped, so nothing but the entrant number can
    // separate the players. The calls below name the higher number first, which would expose a
    // ranking by order of arrival.
    const auto drawn = [&](int encounter, int first, int second) {
        standings.AddRound(TwoSeatRound(encounter, 0, first, second, kDraw));
        standings.AddRound(TwoSeatRound(encounter, 1, second, first, kDraw));
    };
    // Ranked by score before everyone has played, then by rating: a tie either way.
    drawn(0, 1, 0);
    // Entrant 2 has not played yet, so no ratings are shown, but the ranking must still list all
    // three.
    EXPECT_FALSE(standings.Rate().shown);
    EXPECT_EQ(standings.Rate().ranking, (std::vector<int>{0, 1, 2}));
    drawn(1, 2, 1);
    drawn(2, 2, 0);
    const RatedStandings rated = standings.Rate();
    ASSERT_TRUE(rated.shown);
    EXPECT_EQ(rated.ranking, (std::vector<int>{0, 1, 2}));
    const nlohmann::ordered_json json = standings.ToJson(rated, 3);
    EXPECT_EQ(json["standings"][0]["name"], "a");
    EXPECT_EQ(json["standings"][2]["name"], "c");
}

TEST(StandingsTest, RatingsShowTheirIntervalAsBoundsAndAPerfectRecordAsABound) {
    struct Case {
        double elo;
        std::optional<RatingInterval> interval;
        std::optional<RatingBound> bound;
        const char* text;
    };
    // When a bound is given it replaces the rating: 264 does not appear in its text. The flag
    // inside the bound chooses between a lower limit, "at least", and an upper one, "at most".
    for (const Case& c : std::vector<Case>{{12.4, RatingInterval{-8.2, 31.0}, std::nullopt, "+12 [-8, +31]"},
                                           {-40.0, RatingInterval{-90.0, -12.0}, std::nullopt, "-40 [-90, -12]"},
                                           {3.0, std::nullopt, std::nullopt, "+3"},
                                           // Rounded to zero, a small negative bound shows no sign of its own.
                                           {5.2, RatingInterval{-0.3, 11.0}, std::nullopt, "+5 [+0, +11]"},
                                           {-0.4, RatingInterval{-12.0, 0.2}, std::nullopt, "+0 [-12, +0]"},
                                           {264.0, std::nullopt, RatingBound{-46.2, false, 3, 6}, "no loss, at least -46"},
                                           {-264.0, std::nullopt, RatingBound{46.2, true, 3, 6}, "no win, at most +46"}}) {
        EXPECT_EQ(RatingText(c.elo, c.interval, c.bound), c.text);
    }

    // Two entrants: the difference, twice the first's rating, with its interval.
    Standings two({"a", "b"}, 2, std::nullopt, 20);
    // Entrant 1 wins the first round in encounters 0, 3 and so on up to 18, seven in all, and
    // entrant 0 wins the other 13. With 20 draws that makes 23 points of 40 for entrant 0, so the
    // rating is finite and has an interval.
    for (int encounter = 0; encounter < 20; ++encounter) {
        two.AddRound(TwoSeatRound(encounter, 0, 0, 1, encounter % 3 == 0 ? 1 : 0));
        two.AddRound(TwoSeatRound(encounter, 1, 1, 0, kDraw));
    }
    const RatedStandings rated = two.Rate();
    ASSERT_TRUE(rated.shown && rated.intervals[0]);
    const std::string difference = two.FormatDifference(rated);
    // The expected values are doubled before rounding. Doubling the printed rating instead could
    // be off by one.
    EXPECT_EQ(difference,
              "a - b: " +
                  RatingText(2.0 * *rated.ratings.elo[0],
                             RatingInterval{2.0 * rated.intervals[0]->low, 2.0 * rated.intervals[0]->high}) +
                  " Elo (95% interval)");

    // Three encounters won whole: no finite rating, and no point interval,
    // only what the record rules out.
    Standings perfect({"a", "b"}, 2, std::nullopt, 3);
    for (int encounter = 0; encounter < 3; ++encounter) {
        perfect.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        perfect.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const RatedStandings perfectRated = perfect.Rate();
    ASSERT_TRUE(perfectRated.bounds[0] && perfectRated.bounds[1]);
    EXPECT_FALSE(perfectRated.intervals[0] || perfectRated.intervals[1]);
    // The lowest chance of winning an encounter that three wins in a row do not rule out at 95%
    // solves p^3 = 0.05, so p is about 0.368. As an Elo difference that is 400 * log10(0.368 /
    // 0.632), about -94. The exponent counts encounters, not rounds.
    const double chance = std::pow(0.05, 1.0 / 3.0);
    const double ruledOut = 400.0 * std::log10(chance / (1.0 - chance));
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "a - b: no round lost in 3 encounters (6 rounds); the data rule out below %+.0f Elo at 95%%",
                  ruledOut);
    EXPECT_EQ(perfect.FormatDifference(perfectRated), expected);
    const std::string table = perfect.FormatStandings(perfectRated);
    EXPECT_NE(table.find("no loss, at least "), std::string::npos) << table;
    EXPECT_NE(table.find("no win, at most "), std::string::npos) << table;
    const nlohmann::ordered_json json = perfect.ToJson(perfectRated, 3);
    const nlohmann::ordered_json& first = json["standings"][0];
    EXPECT_EQ(first["record"], "no loss");
    EXPECT_TRUE(first["elo"].is_null());
    // The limit applies to the difference between the two, and each entrant's own rating is half
    // of it.
    EXPECT_NEAR(first["eloLow"].get<double>(), ruledOut / 2.0, 1e-9);
    EXPECT_TRUE(first["eloHigh"].is_null());
    // A single difference makes sense only for two entrants; with three the text is empty,
    // whatever ratings are passed.
    EXPECT_EQ(Standings({"a", "b", "c"}, 2, std::nullopt, 3).FormatDifference(perfectRated), "");
}

TEST(StandingsTest, RatingsWaitForEveryEntrantAndTheTestFollowsTheEncounters) {
    Standings standings({"new", "old", "third"}, 2, std::nullopt, 1);
    // The third entrant has played nothing, which alone is enough to hold back the ratings of the
    // other two.
    standings.AddRound(TwoSeatRound(0, 0, 0, 1, 0));
    standings.AddRound(TwoSeatRound(0, 1, 1, 0, 1));
    EXPECT_FALSE(standings.Rate().shown);
    EXPECT_EQ(standings.ToJson(standings.Rate(), 1)["standings"][0]["elo"], nullptr);

    Standings tested({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 200);
    for (int encounter = 0; encounter < 200; ++encounter) {
        // "new" wins both rounds of every encounter.
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const std::optional<SprtState> sprt = tested.Sprt();
    ASSERT_TRUE(sprt);
    EXPECT_EQ(sprt->decision, SprtDecision::ACCEPT_H1);
    ASSERT_TRUE(tested.Crossing());
    // The curve has one point per tested encounter and ends at the crossing, although encounters
    // go on being added up to 200.
    EXPECT_EQ(tested.LlrHistory().size(), static_cast<std::size_t>(tested.Crossing()->encounters));
    EXPECT_EQ(tested.LlrHistory().back(), std::pair(tested.Crossing()->encounters, sprt->llr));
    EXPECT_EQ(tested.ToJson(tested.Rate(), 1000)["sprt"]["decision"], "H1");
}

TEST(StandingsTest, AShardKeepsItsLlrButLeavesTheDecisionToTheMerge) {
    Standings shard({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 200);
    // Set before any round is added, so the shard never reaches a decision of its own.
    shard.LeaveTheDecisionToTheMerge();
    for (int encounter = 0; encounter < 200; ++encounter) {
        shard.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        shard.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const std::optional<SprtState> sprt = shard.Sprt();
    ASSERT_TRUE(sprt);
    // The same results as in the test above: the LLR is past the upper bound, where an unsharded
    // run accepts H1, yet the decision stays open.
    EXPECT_GT(sprt->llr, sprt->bounds.upper);
    EXPECT_EQ(sprt->decision, SprtDecision::CONTINUE);
    EXPECT_TRUE(sprt->shardOnly);
    EXPECT_EQ(shard.ToJson(shard.Rate(), 200)["sprt"]["decision"], "none");
}

TEST(StandingsTest, TheTestTakesTheEncountersInScheduleOrderWhateverOrderTheyFinishIn) {
    // "new" wins both rounds of an encounter, splits it or loses both, by a
    // fixed pattern: the test decides somewhere in the middle.
    const auto pairScore = [](int encounter) { return encounter % 5 == 0 ? 0 : encounter % 5 < 3 ? 2 : 1; };
    const auto add = [&](Standings& standings, int encounter) {
        // "new" sits in seat 0 first and in seat 1 second. It wins the first round at a score of 1
        // or 2, and the second only at 2.
        const int score = pairScore(encounter);
        standings.AddRound(TwoSeatRound(encounter, 0, 0, 1, score == 0 ? 1 : 0));
        standings.AddRound(TwoSeatRound(encounter, 1, 1, 0, score == 2 ? 1 : 0));
    };
    constexpr int kEncounters = 400;
    const SprtOptions options{0.0, 30.0, 0.05, 0.05};
    Standings inOrder({"new", "old"}, 2, options, kEncounters);
    for (int encounter = 0; encounter < kEncounters; ++encounter) {
        add(inOrder, encounter);
    }
    ASSERT_TRUE(inOrder.Crossing());
    const SprtCrossing crossing = *inOrder.Crossing();
    // Leaves room on both sides: the slow encounter chosen below needs a valid index, and some
    // encounters must follow the crossing.
    ASSERT_GT(crossing.encounters, 5);
    ASSERT_LT(crossing.encounters, kEncounters);

    struct Case {
        const char* name;
        std::vector<int> order;
    };
    std::vector<Case> cases;
    // Eight at a time, each batch finishing back to front, as concurrent matches may.
    Case batches{"batches back to front", {}};
    for (int start = 0; start < kEncounters; start += 8) {
        // The first batch arrives as 7, 6, down to 0, so nothing can be tested until its last
        // encounter is in. The `std::min` keeps a shorter final batch within the schedule.
        for (int encounter = std::min(start + 8, kEncounters) - 1; encounter >= start; --encounter) {
            batches.order.push_back(encounter);
        }
    }
    cases.push_back(batches);
    // One slow encounter just before the crossing comes in last.
    Case slow{"one slow encounter", {}};
    for (int encounter = 0; encounter < kEncounters; ++encounter) {
        // `encounters` is a count, so the deciding encounter has index count - 1 and this one
        // comes right before it.
        if (encounter != crossing.encounters - 2) {
            slow.order.push_back(encounter);
        }
    }
    slow.order.push_back(crossing.encounters - 2);
    cases.push_back(slow);
    for (const Case& c : cases) {
        Standings standings({"new", "old"}, 2, options, kEncounters);
        for (int encounter : c.order) {
            add(standings, encounter);
        }
        ASSERT_TRUE(standings.Crossing()) << c.name;
        EXPECT_EQ(standings.Crossing()->encounters, crossing.encounters) << c.name;
        // Exact equality of doubles is intended: taking the same encounters in the same order must
        // repeat the same arithmetic.
        EXPECT_EQ(standings.Crossing()->llr, crossing.llr) << c.name;
        EXPECT_EQ(standings.Sprt()->decision, inOrder.Sprt()->decision) << c.name;
        EXPECT_EQ(standings.Sprt()->llr, crossing.llr) << c.name;
        EXPECT_EQ(standings.ToJson(standings.Rate(), kEncounters)["sprt"].dump(),
                  inOrder.ToJson(inOrder.Rate(), kEncounters)["sprt"].dump())
            << c.name;
    }

    // Until the slow one is in, nothing after it counts.
    Standings waiting({"new", "old"}, 2, options, kEncounters);
    // Starts at 1, so 399 encounters are complete while the test still waits for encounter 0.
    // Adding that one below releases the whole queue at once.
    for (int encounter = 1; encounter < kEncounters; ++encounter) {
        add(waiting, encounter);
    }
    EXPECT_EQ(waiting.TestedEncounters(), 0);
    EXPECT_FALSE(waiting.Crossing());
    EXPECT_EQ(SprtVerdict(*waiting.Sprt()), "undecided: interrupted");
    add(waiting, 0);
    ASSERT_TRUE(waiting.Crossing());
    EXPECT_EQ(waiting.Crossing()->encounters, crossing.encounters);
}

TEST(StandingsTest, AnUndecidedTestSaysWhetherItsEncountersRanOutAndKeepsABoundedCurve) {
    // Both rounds split every time: exactly between H0 and H1, the LLR stays
    // put and the test never decides.
    constexpr int kEncounters = 5000;
    // The two hypotheses lie symmetrically around zero, and one win and one loss per encounter is
    // an even score, so the evidence favours neither.
    const SprtOptions options{-10.0, 10.0, 0.05, 0.05};
    Standings standings({"new", "old"}, 2, options, kEncounters);
    for (int encounter = 0; encounter < kEncounters; ++encounter) {
        standings.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        standings.AddRound(TwoSeatRound(encounter, 1, 1, 0, 0));
        // Encounters are still to come at this point, so the same undecided state must read as
        // interrupted rather than as run out.
        if (encounter == kEncounters / 2) {
            EXPECT_EQ(SprtVerdict(*standings.Sprt()), "undecided: interrupted");
        }
    }
    EXPECT_EQ(SprtVerdict(*standings.Sprt()), "inconclusive: encounters ran out");
    EXPECT_EQ(standings.ToJson(standings.Rate(), kEncounters)["sprt"]["decidedAt"], nullptr);
    const std::vector<std::pair<int, double>> history = standings.LlrHistory();
    EXPECT_LE(history.size(), Standings::kLlrPoints);
    // Thinning the curve must not throw away too much either: more than half of the allowed points
    // remain.
    EXPECT_GT(history.size(), Standings::kLlrPoints / 2);
    EXPECT_EQ(history.back().first, kEncounters);
    // The report lists the first encounters only.
    ASSERT_EQ(standings.ListedEncounters().size(), Standings::kListedEncounters);
    EXPECT_EQ(standings.ListedEncounters().rbegin()->first, static_cast<int>(Standings::kListedEncounters) - 1);
    // The points are evenly spaced except for the last step. That one is left out of the loop,
    // because the final encounter is kept wherever it falls in the spacing.
    for (std::size_t point = 1; point + 1 < history.size(); ++point) {
        EXPECT_EQ(history[point].first - history[point - 1].first, history[1].first - history[0].first) << point;
    }
}

TEST(StandingsTest, TheTestStaysWhereItDecidedWhenEncountersThatWerePlayingComeInAfter) {
    Standings tested({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 1000);
    int encounter = 0;
    // The state is read before any round is added, so a test with options must report one from the
    // start.
    while (tested.Sprt()->decision == SprtDecision::CONTINUE) {
        // Also ends the loop if the test never decides.
        ASSERT_LT(encounter, 200) << "new wins every round: the test must decide";
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
        ++encounter;
    }
    EXPECT_EQ(tested.Sprt()->decision, SprtDecision::ACCEPT_H1);
    const SprtCrossing crossing = *tested.Crossing();
    // `encounter` was advanced after the deciding encounter, so it already equals the count.
    EXPECT_EQ(crossing.encounters, encounter);
    // Three more that were playing when it decided, all lost by new: they
    // count in the ratings, not in the test.
    for (int late = 0; late < 3; ++late, ++encounter) {
        // "new" holds seat 0 here and seat 1 in the next round, and loses both.
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 1));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 0));
    }
    EXPECT_EQ(tested.Sprt()->llr, crossing.llr);
    EXPECT_EQ(tested.Sprt()->decision, SprtDecision::ACCEPT_H1);
    // The three late encounters are complete and counted, which puts this total three above the
    // crossing while the LLR has not moved.
    EXPECT_EQ(tested.CompletedEncounters(), encounter);
    const nlohmann::ordered_json sprt = tested.ToJson(tested.Rate(), 1000)["sprt"];
    EXPECT_EQ(sprt["decision"], "H1");
    EXPECT_EQ(sprt["decidedAt"]["encounters"], crossing.encounters);
    EXPECT_EQ(sprt["decidedAt"]["llr"], crossing.llr);
}

}  // namespace
}  // namespace Arena
