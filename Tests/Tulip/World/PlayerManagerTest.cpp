/*
 * Checks the records of players kept by id across rounds. A round marks everyone absent and then
 * updates the listed players, so whoever is not updated stays absent. The bot's own position is
 * stored apart from these records and outlives a Clear.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "World/PlayerManager.h"

namespace {

TEST(PlayerManagerTest, AnUnlistedPlayerIsAbsentAtItsLastTileUntilListedAgain) {
    PlayerManager players;
    players.MarkAllAbsent();
    players.UpdatePlayer(2, Vector2<int>(5, 1));
    EXPECT_FALSE(players.GetPlayer(2).IsAbsent());

    players.MarkAllAbsent();
    EXPECT_TRUE(players.GetPlayer(2).IsAbsent());
    // Absence must not erase the position: the last known tile stays readable.
    EXPECT_EQ(players.GetPlayer(2).GetPosition(), Vector2<int>(5, 1));

    players.MarkAllAbsent();
    players.UpdatePlayer(2, Vector2<int>(6, 1));
    EXPECT_FALSE(players.GetPlayer(2).IsAbsent());
    EXPECT_EQ(players.GetPlayer(2).GetPosition(), Vector2<int>(6, 1));
}

TEST(PlayerManagerTest, ANewIdGetsARecordAndLeavesItsNeighboursAlone) {
    PlayerManager players;
    players.UpdatePlayer(1, Vector2<int>(1, 1));
    players.UpdatePlayer(3, Vector2<int>(3, 3));
    players.MarkAllAbsent();
    players.UpdatePlayer(2, Vector2<int>(2, 2));

    // The records are walked in ascending id, so the late id 2 has to appear between 1 and 3,
    // whose positions and absence are unchanged.
    ASSERT_EQ(players.GetPlayers().size(), 3u);
    auto player = players.GetPlayers().begin();
    EXPECT_EQ(player->first, 1);
    EXPECT_TRUE(player->second.IsAbsent());
    EXPECT_EQ(player->second.GetPosition(), Vector2<int>(1, 1));
    ++player;
    EXPECT_EQ(player->first, 2);
    EXPECT_FALSE(player->second.IsAbsent());
    ++player;
    EXPECT_EQ(player->first, 3);
    EXPECT_TRUE(player->second.IsAbsent());
    EXPECT_EQ(player->second.GetPosition(), Vector2<int>(3, 3));
}

TEST(PlayerManagerTest, AnUnknownIdThrowsOutOfRange) {
    PlayerManager players;
    players.UpdatePlayer(1, Vector2<int>(0, 0));
    try {
        players.GetPlayer(4);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        // The message is compared word for word, so another lookup that throws the same type with
        // different text fails here.
        EXPECT_EQ(std::string(error.what()), "invalid map<K, T> key");
    }
}

TEST(PlayerManagerTest, ClearRemovesThePlayersButKeepsTheOwnPositionInPlace) {
    PlayerManager players;
    // Keeps the address, not a copy, to show that a reference taken once stays valid and current
    // through SetOwnPosition and Clear.
    const Vector2<int>* own = &players.GetOwnPosition();
    EXPECT_EQ(*own, Vector2<int>(0, 0));
    players.SetOwnPosition(Vector2<int>(4, 7));
    players.UpdatePlayer(1, Vector2<int>(0, 0));
    players.Clear();
    EXPECT_TRUE(players.GetPlayers().empty());
    EXPECT_EQ(&players.GetOwnPosition(), own);
    EXPECT_EQ(*own, Vector2<int>(4, 7));
}

}  // namespace
