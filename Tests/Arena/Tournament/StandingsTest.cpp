#include <gtest/gtest.h>

#include <algorithm>

#include "Tournament/Standings.h"

namespace Arena {
namespace {

constexpr int kDraw = -1;

/// A two-seat round: the seat `winnerSeat` outlives the other, or both die in
/// the same tick on kDraw.
RoundRecord TwoSeatRound(int encounter, int round, int first, int second, int winnerSeat) {
    RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.ticks = 30;
    std::vector<RoundEnd> ends = {30, 30};
    if (winnerSeat != kDraw) {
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
    EXPECT_EQ(standings.Pairwise().Rounds(0, 1), 0);
    EXPECT_TRUE(standings.AddRound(TwoSeatRound(0, 1, 0, 1, kDraw)));
    EXPECT_FALSE(standings.AddRound(TwoSeatRound(0, 1, 0, 1, 1))) << "a round added twice";
    EXPECT_EQ(standings.CompletedEncounters(), 1);
    EXPECT_EQ(standings.Pairwise().Points(0, 1), 1.5);
    EXPECT_EQ(standings.Totals()[0].wins, 1);
    EXPECT_EQ(standings.Totals()[0].draws, 1);
    EXPECT_EQ(standings.Totals()[1].counts.deaths, 2);
    EXPECT_EQ(standings.CompletedRounds().size(), 2u);
}

TEST(StandingsTest, TheSameRoundsInAnyOrderGiveTheSameStandings) {
    std::vector<RoundRecord> rounds;
    for (int encounter = 0; encounter < 30; ++encounter) {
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
    std::reverse(rounds.begin(), rounds.end());
    Standings reversed({"a", "b", "c"}, 2, std::nullopt, 9);
    for (const RoundRecord& round : rounds) {
        reversed.AddRound(round);
    }
    EXPECT_EQ(inOrder.ToJson(inOrder.Rate(), 12).dump(), reversed.ToJson(reversed.Rate(), 12).dump());
    const RatedStandings rated = inOrder.Rate();
    EXPECT_TRUE(rated.shown);
    const std::string table = inOrder.FormatStandings(rated);
    EXPECT_NE(table.find("rating"), std::string::npos);
    EXPECT_NE(inOrder.FormatPairwise(rated).find("(20)"), std::string::npos) << inOrder.FormatPairwise(rated);
}

TEST(StandingsTest, TiedEntrantsKeepTheirEntrantOrder) {
    Standings standings({"a", "b", "c"}, 2, std::nullopt, 1);
    const auto drawn = [&](int encounter, int first, int second) {
        standings.AddRound(TwoSeatRound(encounter, 0, first, second, kDraw));
        standings.AddRound(TwoSeatRound(encounter, 1, second, first, kDraw));
    };
    // Ranked by score before everyone has played, then by rating: a tie either way.
    drawn(0, 1, 0);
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
        double share;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{12.4, RatingInterval{-8.2, 31.0}, 0.52, "+12 [-8, +31]"},
                                           {-40.0, RatingInterval{-90.0, -12.0}, 0.4, "-40 [-90, -12]"},
                                           {3.0, std::nullopt, 0.5, "+3"},
                                           // Rounded to zero, a small negative bound shows no sign of its own.
                                           {5.2, RatingInterval{-0.3, 11.0}, 0.51, "+5 [+0, +11]"},
                                           {-0.4, RatingInterval{-12.0, 0.2}, 0.49, "+0 [-12, +0]"},
                                           {264.0, RatingInterval{264.0, 264.0}, 1.0, "above +264"},
                                           {-264.0, RatingInterval{-264.0, -264.0}, 0.0, "below -264"}}) {
        EXPECT_EQ(RatingText(c.elo, c.interval, c.share), c.text);
    }

    // Two entrants: the difference, twice the first's rating, with its interval.
    Standings two({"a", "b"}, 2, std::nullopt, 3);
    for (int encounter = 0; encounter < 20; ++encounter) {
        two.AddRound(TwoSeatRound(encounter, 0, 0, 1, encounter % 3 == 0 ? 1 : 0));
        two.AddRound(TwoSeatRound(encounter, 1, 1, 0, kDraw));
    }
    const RatedStandings rated = two.Rate();
    ASSERT_TRUE(rated.shown && rated.intervals[0]);
    const std::string difference = two.FormatDifference(rated);
    EXPECT_EQ(difference,
              "a - b: " +
                  RatingText(2.0 * *rated.ratings.elo[0],
                             RatingInterval{2.0 * rated.intervals[0]->low, 2.0 * rated.intervals[0]->high}, 0.5) +
                  " Elo");
    EXPECT_NE(difference.find(" ["), std::string::npos) << difference;

    Standings perfect({"a", "b"}, 2, std::nullopt, 3);
    for (int encounter = 0; encounter < 5; ++encounter) {
        perfect.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        perfect.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const RatedStandings perfectRated = perfect.Rate();
    EXPECT_EQ(perfect.FormatDifference(perfectRated).rfind("a - b: above +", 0), 0u)
        << perfect.FormatDifference(perfectRated);
    const std::string table = perfect.FormatStandings(perfectRated);
    EXPECT_NE(table.find("above +"), std::string::npos) << table;
    EXPECT_NE(table.find("below -"), std::string::npos) << table;
    EXPECT_EQ(Standings({"a", "b", "c"}, 2, std::nullopt, 3).FormatDifference(perfectRated), "");
}

TEST(StandingsTest, RatingsWaitForEveryEntrantAndTheTestFollowsTheEncounters) {
    Standings standings({"new", "old", "third"}, 2, std::nullopt, 1);
    standings.AddRound(TwoSeatRound(0, 0, 0, 1, 0));
    standings.AddRound(TwoSeatRound(0, 1, 1, 0, 1));
    EXPECT_FALSE(standings.Rate().shown);
    EXPECT_EQ(standings.ToJson(standings.Rate(), 1)["standings"][0]["elo"], nullptr);

    Standings tested({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 1);
    for (int encounter = 0; encounter < 200; ++encounter) {
        // "new" wins both rounds of every encounter.
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const std::optional<SprtState> sprt = tested.Sprt();
    ASSERT_TRUE(sprt);
    EXPECT_EQ(sprt->decision, SprtDecision::ACCEPT_H1);
    EXPECT_EQ(tested.LlrHistory().size(), 200u);
    EXPECT_EQ(tested.LlrHistory().back(), sprt->llr);
    EXPECT_EQ(tested.ToJson(tested.Rate(), 1000)["sprt"]["decision"], "H1");
}

TEST(StandingsTest, AShardKeepsItsLlrButLeavesTheDecisionToTheMerge) {
    Standings shard({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 1);
    shard.LeaveTheDecisionToTheMerge();
    for (int encounter = 0; encounter < 200; ++encounter) {
        shard.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        shard.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
    }
    const std::optional<SprtState> sprt = shard.Sprt();
    ASSERT_TRUE(sprt);
    EXPECT_GT(sprt->llr, sprt->bounds.upper);
    EXPECT_EQ(sprt->decision, SprtDecision::CONTINUE);
    EXPECT_TRUE(sprt->shardOnly);
    EXPECT_EQ(shard.ToJson(shard.Rate(), 200)["sprt"]["decision"], "none");
}

TEST(StandingsTest, TheTestStaysDecidedWhenEncountersThatWerePlayingComeInAfter) {
    Standings tested({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 1);
    int encounter = 0;
    while (tested.Sprt()->decision == SprtDecision::CONTINUE) {
        ASSERT_LT(encounter, 200) << "new wins every round: the test must decide";
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 0));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 1));
        ++encounter;
    }
    EXPECT_EQ(tested.Sprt()->decision, SprtDecision::ACCEPT_H1);
    // Three more that were playing when it decided, all lost by new.
    for (int late = 0; late < 3; ++late, ++encounter) {
        tested.AddRound(TwoSeatRound(encounter, 0, 0, 1, 1));
        tested.AddRound(TwoSeatRound(encounter, 1, 1, 0, 0));
    }
    const SprtState after = *tested.Sprt();
    EXPECT_LT(after.llr, after.bounds.upper) << "the late encounters pulled the LLR back";
    EXPECT_EQ(after.decision, SprtDecision::ACCEPT_H1);
    EXPECT_EQ(tested.ToJson(tested.Rate(), 1000)["sprt"]["decision"], "H1");
}

}  // namespace
}  // namespace Arena
