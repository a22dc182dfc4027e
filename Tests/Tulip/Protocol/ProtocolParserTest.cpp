/*
 * Drives the protocol parser through the GameManager singleton with server text and checks the
 * players, bombs, own position and map it leaves. Tests on chunk borders compare a WorldState
 * snapshot after an uncut message with one after the same message in pieces. Others feed single
 * blocks, odd lines or malformed maps and read the managers directly. Since the singleton keeps
 * its state from test to test, SetUp starts a new round and clears bombs and position first, and
 * loops that replay a whole message call it again on each turn.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "GameManager.h"
#include "Tulip/World/WorldTestSupport.h"

namespace {

using world_test::Feed;
using world_test::Grid;
using world_test::GridFromRows;
using world_test::LogCapture;
using world_test::MakeMessage;
using world_test::MapChangedCounter;
using world_test::Message;

// Thirteen columns by eleven rows, indexed row first, with nine '#' blocks. Grids are indexed
// column first, so kRows[1][4] is grid[4][1].
const std::vector<std::string> kRows = {
    "+++++++++++++", "+...#.....#.+", "+.+#+.+.+.+.+", "+...........+", "+.+.+#+.+.+.+", "+....#......+",
    "+.+.+.+.+.+#+", "+.#.........+", "+.+.+.+.+.+.+", "+..#......#.+", "+++++++++++++",
};

Message TickMessage() {
    Message message = MakeMessage(kRows, 1, 1);
    message.players = {"2 11,1", "3 1,9"};
    // The bombs are out of each other's reach, so no chain changes the timers 7 and 12.
    message.bombs = {"3,3 7", "9,5 12"};
    return message;
}

// The grid the tick message must leave: players, blast crosses, bombs.
Grid TickGrid() {
    Grid grid = GridFromRows(kRows);
    // The tile (3, 2) is missing from the cross of the bomb at (3, 3) because a block stands
    // there; the blast still goes on to (3, 1).
    for (const Vector2<int>& tile : {Vector2<int>(1, 3), Vector2<int>(2, 3), Vector2<int>(3, 3), Vector2<int>(4, 3),
                                     Vector2<int>(5, 3), Vector2<int>(3, 1), Vector2<int>(3, 4), Vector2<int>(3, 5)}) {
        grid[tile.x][tile.y] = 7;
    }
    for (const Vector2<int>& tile : {Vector2<int>(7, 5), Vector2<int>(8, 5), Vector2<int>(10, 5), Vector2<int>(11, 5),
                                     Vector2<int>(9, 3), Vector2<int>(9, 4), Vector2<int>(9, 6), Vector2<int>(9, 7)}) {
        grid[tile.x][tile.y] = 12;
    }
    // (3, 3) was set to 7 above, so the letter has to be written after the timers. The bot's own
    // tile (1, 1) gets no letter.
    grid[3][3] = 'B';
    grid[9][5] = 'B';
    grid[11][1] = 'P';
    grid[1][9] = 'P';
    return grid;
}

// Everything the parser and the map update leave behind.
struct WorldState {
    Grid grid;
    // One tile per graph node in index order, compared as well as the grid because the map holds
    // its tiles in both places.
    std::vector<char> nodeTiles;
    int width = 0;
    int height = 0;
    int blockCount = 0;
    // By player id: the last known tile and whether the player is absent.
    std::map<int, std::pair<Vector2<int>, bool>> players;
    std::vector<std::pair<Vector2<int>, int>> bombs;
    Vector2<int> ownPosition;

    // Copies the values out of the singleton, so a snapshot stays as it was while later messages
    // change the game.
    static WorldState Take() {
        GameManager& game = GameManager::GetInstance();
        WorldState state;
        GameMap& map = game.GetMap();
        state.grid = map.GetGrid();
        for (int index = 0; index < map.GetGraph().NumNodes(); ++index) {
            state.nodeTiles.push_back(map.GetGraph().GetNode(index).m_tile);
        }
        state.width = map.GetWidth();
        state.height = map.GetHeight();
        state.blockCount = map.GetBlockCount();
        for (const auto& [id, player] : game.GetPlayerManager().GetPlayers()) {
            state.players[id] = {player.GetPosition(), player.IsAbsent()};
        }
        for (const Bomb& bomb : game.GetBombManager().GetBombs()) {
            state.bombs.emplace_back(bomb.m_position, bomb.m_timer);
        }
        state.ownPosition = game.GetPlayerManager().GetOwnPosition();
        return state;
    }

    bool operator==(const WorldState&) const = default;
};

// Each test starts a new round, so its first complete map builds the graph.
class ProtocolParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        Feed("ENDOFROUND\n");
        // The singleton may still hold the previous test's bombs and position; an empty bomb block
        // and zero coordinates replace them. BlocksContinueAcrossChunks relies on (0, 0) as the
        // start.
        Feed("BOMBS\nENDBOMBS\nX 0\nY 0\n");
    }

    static GameManager& Game() { return GameManager::GetInstance(); }
};

TEST_F(ProtocolParserTest, OneChunkSetsPositionPlayersBombsAndMap) {
    MapChangedCounter counter;
    Feed(TickMessage().Text());
    EXPECT_EQ(counter.Count(), 1);

    const WorldState state = WorldState::Take();
    EXPECT_EQ(state.width, 13);
    EXPECT_EQ(state.height, 11);
    EXPECT_EQ(state.grid, TickGrid());
    EXPECT_EQ(state.blockCount, 9);
    EXPECT_EQ(state.ownPosition, Vector2<int>(1, 1));
    EXPECT_EQ(state.players,
              (std::map<int, std::pair<Vector2<int>, bool>>{{2, {{11, 1}, false}}, {3, {{1, 9}, false}}}));
    EXPECT_EQ(state.bombs, (std::vector<std::pair<Vector2<int>, int>>{{{3, 3}, 7}, {{9, 5}, 12}}));
    // Stops the test on a wrong size, since the loop below indexes all 143 entries.
    ASSERT_EQ(state.nodeTiles.size(), 143u);
    for (int index = 0; index < 143; ++index) {
        // Nodes run row by row: index 16 in a map 13 wide is x = 16 % 13 = 3 and y = 16 / 13 = 1.
        EXPECT_EQ(state.nodeTiles[index], state.grid[index % 13][index / 13]) << "node " << index;
    }
}

TEST_F(ProtocolParserTest, AMessageCutAtAnyByteEndsInTheSameState) {
    const std::string text = TickMessage().Text();
    Feed(text);
    const WorldState expected = WorldState::Take();

    // Created after the uncut message, whose map is not to be counted.
    MapChangedCounter counter;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // Without a reset the state left by the previous turn would already equal the expected one
        // and could hide a lost line.
        SetUp();
        counter.Reset();
        Feed(text.substr(0, cut));
        Feed(text.substr(cut));
        ASSERT_EQ(counter.Count(), 1) << "cut at " << cut;
        ASSERT_TRUE(WorldState::Take() == expected) << "cut at " << cut;
    }
}

TEST_F(ProtocolParserTest, AMessageInManyRandomChunksEndsInTheSameState) {
    const std::string text = TickMessage().Text();
    Feed(text);
    const WorldState expected = WorldState::Take();

    std::mt19937 random(5);
    MapChangedCounter counter;
    for (int trial = 0; trial < 300; ++trial) {
        SetUp();
        counter.Reset();
        std::size_t start = 0;
        while (start < text.size()) {
            // Lengths from 0 to 40 include empty chunks; substr shortens the last one at the end
            // of the text.
            const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 40)(random);
            Feed(text.substr(start, length));
            start += length;
        }
        ASSERT_EQ(counter.Count(), 1) << "trial " << trial;
        ASSERT_TRUE(WorldState::Take() == expected) << "trial " << trial;
    }
}

TEST_F(ProtocolParserTest, TwoTicksInOneChunkAreAppliedInOrder) {
    Message second = TickMessage();
    second.ownX = 2;
    second.players = {"2 11,2"};
    second.bombs = {};
    second.rows[1] = "+.....P...#.+";  // the block at (4, 1) is gone; a stray 'P' is taken as sent
    std::vector<std::pair<Vector2<int>, int>> seen;
    // Samples the game while each map event is being handled. Reading it after Feed would show
    // just the second tick, as both arrive in one chunk.
    MapChangedCounter counter([&seen](const MapChangedEvent& event) {
        seen.emplace_back(GameManager::GetInstance().GetPlayerManager().GetOwnPosition(), event.m_map->GetBlockCount());
    });

    Feed(TickMessage().Text() + second.Text());

    EXPECT_EQ(seen, (std::vector<std::pair<Vector2<int>, int>>{{{1, 1}, 9}, {{2, 1}, 8}}));
    const Grid& grid = Game().GetMap().GetGrid();
    // The second message has an empty bomb block, so neither letter nor timer is left from the
    // first tick.
    EXPECT_EQ(grid[3][3], '.');
    EXPECT_EQ(grid[4][1], '.');
    EXPECT_EQ(grid[6][1], 'P');
    EXPECT_EQ(grid[11][2], 'P');
    EXPECT_EQ(grid[11][1], '.');
    EXPECT_EQ(grid[1][9], '.');  // player 3 is absent now
    EXPECT_TRUE(Game().GetPlayerManager().GetPlayer(3).IsAbsent());
    EXPECT_EQ(Game().GetPlayerManager().GetPlayer(3).GetPosition(), Vector2<int>(1, 9));
}

struct BombLine {
    std::string line;
    Bomb expected;
};

// The timer is the number after the first space and y the one after the comma; where the separator
// is missing, the number at the line's start is taken instead. So "3,4" has timer 3, "5 9" lies at
// (5, 5), and the leading space of " 12,0 -2" counts as the first one, which makes the timer 12
// and not -2.
TEST_F(ProtocolParserTest, BombLinesReadXYAndTimer) {
    const std::vector<BombLine> cases = {
        {"3,4 7", {{3, 4}, 7}},   {"3,4", {{3, 4}, 3}},
        {"3,4 7\r", {{3, 4}, 7}}, {" 12,0 -2", {{12, 0}, 12}},
        {"5 9", {{5, 5}, 9}},     {"", {{0, 0}, 0}},
        {"what", {{0, 0}, 0}},    {"1,2 99999999999", {{1, 2}, 2147483647}},
    };
    for (const BombLine& bomb : cases) {
        // Each block replaces the previous bombs, so exactly one is left, even for an empty line.
        Feed("BOMBS\n" + bomb.line + "\nENDBOMBS\n");
        const auto& bombs = Game().GetBombManager().GetBombs();
        ASSERT_EQ(bombs.size(), 1u) << '"' << bomb.line << '"';
        EXPECT_EQ(bombs[0].m_position, bomb.expected.m_position) << '"' << bomb.line << '"';
        EXPECT_EQ(bombs[0].m_timer, bomb.expected.m_timer) << '"' << bomb.line << '"';
    }
}

struct PlayerLine {
    std::string line;
    int id;
    Vector2<int> position;
};

// The id starts the line, x follows the space and y the comma, with the line's start as the
// fallback. "7 3" has no comma, so y is 7; "4,6" has no space, so x is 4 like the id.
TEST_F(ProtocolParserTest, PlayerLinesReadIdAndTile) {
    const std::vector<PlayerLine> cases = {
        {"2 5,1", 2, {5, 1}}, {"2 5,1\r", 2, {5, 1}}, {"14 0,12", 14, {0, 12}},
        {"7 3", 7, {3, 7}},   {"4,6", 4, {4, 6}},     {"-1 -2,-3", -1, {-2, -3}},
    };
    for (const PlayerLine& player : cases) {
        // Players missing from a block stay in the list as absent, so without this the size would
        // grow from case to case.
        Game().GetPlayerManager().Clear();
        Feed("PLAYERS\n" + player.line + "\nENDPLAYERS\n");
        const auto& players = Game().GetPlayerManager().GetPlayers();
        ASSERT_EQ(players.size(), 1u) << '"' << player.line << '"';
        EXPECT_EQ(players.begin()->first, player.id) << '"' << player.line << '"';
        EXPECT_EQ(players.begin()->second.GetPosition(), player.position) << '"' << player.line << '"';
        EXPECT_FALSE(players.begin()->second.IsAbsent());
    }
}

// Naming an absent player again brings it back at the new tile. The last block leaves out player
// 3, so the roles are swapped at the end.
TEST_F(ProtocolParserTest, APlayerMissingFromABlockKeepsItsTileAndIsAbsent) {
    Feed("PLAYERS\n2 5,1\n3 1,1\nENDPLAYERS\n");
    Feed("PLAYERS\n3 1,2\nENDPLAYERS\n");
    EXPECT_TRUE(Game().GetPlayerManager().GetPlayer(2).IsAbsent());
    EXPECT_EQ(Game().GetPlayerManager().GetPlayer(2).GetPosition(), Vector2<int>(5, 1));
    Feed("PLAYERS\n2 6,1\nENDPLAYERS\n");
    EXPECT_FALSE(Game().GetPlayerManager().GetPlayer(2).IsAbsent());
    EXPECT_EQ(Game().GetPlayerManager().GetPlayer(2).GetPosition(), Vector2<int>(6, 1));
    EXPECT_TRUE(Game().GetPlayerManager().GetPlayer(3).IsAbsent());
}

// Outside a block, ENDBOMBS acts like BOMBS: it empties the list, and the lines after it are bombs
// until the next ENDBOMBS. "X 4" therefore gives a bomb with timer 4 and not an x coordinate.
TEST_F(ProtocolParserTest, AStrayEndBombsOpensABombBlock) {
    Feed("BOMBS\n1,1 3\n2,2 4\nENDBOMBS\n");
    ASSERT_EQ(Game().GetBombManager().GetBombs().size(), 2u);
    Feed("ENDBOMBS\n");
    EXPECT_TRUE(Game().GetBombManager().GetBombs().empty());
    Feed("X 4\nENDBOMBS\n");  // read as a bomb line: the block was still open
    ASSERT_EQ(Game().GetBombManager().GetBombs().size(), 1u);
    EXPECT_EQ(Game().GetBombManager().GetBombs()[0].m_timer, 4);
    Feed("BOMBS\nENDBOMBS\n");
    EXPECT_TRUE(Game().GetBombManager().GetBombs().empty());
}

// The cuts fall inside a tile, inside an end marker and right after a block's opening line. The
// open block decides how a line is read, so coordinate lines become a player and a bomb here.
TEST_F(ProtocolParserTest, BlocksContinueAcrossChunks) {
    Feed("PLAYERS\n2 5,");
    Feed("1\n");
    Feed("X 9\nENDPLAY");
    Feed("ERS\nBOMBS\n");
    Feed("Y 3\n");
    Feed("ENDBOMBS\n");
    EXPECT_EQ(Game().GetPlayerManager().GetPlayer(2).GetPosition(), Vector2<int>(5, 1));
    EXPECT_EQ(Game().GetPlayerManager().GetPlayer(0).GetPosition(), Vector2<int>(9, 0));  // "X 9" in the block
    ASSERT_EQ(Game().GetBombManager().GetBombs().size(), 1u);                             // "Y 3" was a bomb line
    EXPECT_EQ(Game().GetBombManager().GetBombs()[0].m_timer, 3);
    // Still the position from SetUp, because both coordinate lines went into blocks.
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(0, 0));
}

TEST_F(ProtocolParserTest, HeightWidthAndOwnXCarryOverToLaterChunks) {
    MapChangedCounter counter;
    const std::string text = TickMessage().Text();
    const std::size_t split = text.find("Y 1\n");
    Feed(text.substr(0, split));
    Feed(text.substr(split));
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(1, 1));
    EXPECT_EQ(Game().GetMap().GetWidth(), 13);

    Feed("X 7\n");
    Feed("Y 2\n");
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(7, 2));
    // An "X" without a number reads as 0 and replaces the 7 kept from the earlier chunk.
    Feed("X\nY 5\n");
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(0, 5));
}

TEST_F(ProtocolParserTest, AMapBlockStaysOpenAcrossAChunkThatEndsAfterMap) {
    MapChangedCounter counter;
    const std::string text = TickMessage().Text();
    // Four characters past the match is the start of the first row.
    const std::size_t split = text.find("MAP\n") + 4;
    Feed(text.substr(0, split));
    EXPECT_EQ(counter.Count(), 0);
    const std::size_t rowsEnd = text.find("ENDMAP");
    Feed(text.substr(split, rowsEnd + 3 - split));  // the rows and "END"
    // "END" has no line feed yet, so it is neither a row nor the end of the block.
    EXPECT_EQ(counter.Count(), 0);
    Feed(text.substr(rowsEnd + 3));
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetGrid(), TickGrid());
}

// Numbers stop at the carriage return, but these marker lines must match exactly: "ENDOFROUND\r"
// leaves the players in place and "MAP\r" opens no map, so the count stays at 1.
TEST_F(ProtocolParserTest, CarriageReturnsSpoilMapAndRoundEndButNotNumbers) {
    MapChangedCounter counter;
    Message message = TickMessage();
    std::string text = message.Text();
    for (const char* header : {"HEIGHT 11\n", "WIDTH 13\n", "X 1\n", "Y 1\n", "2 11,1\n", "3,3 7\n"}) {
        const std::size_t at = text.find(header);
        // size() - 1 is the offset of the line feed, so the carriage return lands just before it.
        // The rows are left alone, as one more character would make them too long.
        text.insert(at + std::string(header).size() - 1, "\r");
    }
    Feed(text);
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetGrid(), TickGrid());

    Feed("ENDOFROUND\r\n");
    EXPECT_FALSE(Game().GetPlayerManager().GetPlayers().empty());

    text = TickMessage().Text();
    text.insert(text.find("MAP\n") + 3, "\r");
    Feed(text);
    EXPECT_EQ(counter.Count(), 1);
}

TEST_F(ProtocolParserTest, AWidthLineIsAnyLineContainingWidth) {
    MapChangedCounter counter;
    std::string text = TickMessage().Text();
    text.replace(text.find("WIDTH 13"), 8, "xWIDTH 13");
    Feed(text);
    EXPECT_EQ(counter.Count(), 1);
}

TEST_F(ProtocolParserTest, AZeroByteEndsTheChunksText) {
    // The explicit length keeps the zero byte and what follows it in the string; a plain literal
    // would end at the zero.
    Feed(std::string("X 3\nY 4\n\0Y 9\n", 13));
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(3, 4));
    // The zero also hides this chunk's line feed, so "Y 5" stays pending until the next chunk
    // brings one. The x of 3 is carried over.
    Feed(std::string("Y 5\0\n", 5));
    Feed("\n");
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(3, 5));
}

// The first map of a round fixes the size, so the 4 by 2 map changes nothing. After ENDOFROUND the
// 7 by 3 map is taken, with 21 nodes and 2 + 3 blocks in its first two rows.
TEST_F(ProtocolParserTest, ANewRoundBuildsANewGraphFromItsFirstMap) {
    Feed(TickMessage().Text());
    Feed(MakeMessage({"....", "...."}).Text());  // another size in the same round is refused
    EXPECT_EQ(Game().GetMap().GetWidth(), 13);
    EXPECT_EQ(Game().GetMap().GetBlockCount(), 9);

    Feed("ENDOFROUND\n");
    EXPECT_TRUE(Game().GetPlayerManager().GetPlayers().empty());
    Message next = MakeMessage({"+#.#+..", "##...#.", "+.+.+.+"}, 6, 0);
    next.bombs = {};
    Feed(next.Text());
    EXPECT_EQ(Game().GetMap().GetWidth(), 7);
    EXPECT_EQ(Game().GetMap().GetHeight(), 3);
    EXPECT_EQ(Game().GetMap().GetGraph().NumNodes(), 21);
    EXPECT_EQ(Game().GetMap().GetBlockCount(), 5);
    EXPECT_EQ(Game().GetMap().GetGrid(), GridFromRows(next.rows));
}

TEST_F(ProtocolParserTest, ResetRoundAbandonsAnOpenMapBlock) {
    MapChangedCounter counter;
    const std::string text = TickMessage().Text();
    // The cut falls before the fifth row, so four rows are already read when the round is reset.
    // The 3 by 2 map must then be neither added to them nor refused for its size.
    Feed(text.substr(0, text.find("+.+.+#")));
    Game().ResetRound();
    Feed(MakeMessage({"...", "..."}).Text());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetWidth(), 3);
}

// The name labels a failure; the reason is a part of the log line that the map must cause.
struct BadMap {
    std::string name;
    std::string header;
    std::vector<std::string> rows;
    std::string reason;
};

// Each map must raise no event and log exactly one line. A carriage return counts as a tile, so
// the row "..\r" is 3 long where the width says 2.
TEST_F(ProtocolParserTest, AMalformedMapIsLoggedAndSkippedAndTheNextMapWorks) {
    const std::vector<BadMap> cases = {
        {"zero width", "HEIGHT 2\nWIDTH 0\n", {"", ""}, "width or height"},
        {"negative height", "HEIGHT -3\nWIDTH 2\n", {"..", ".."}, "width or height"},
        {"larger than the buffer", "HEIGHT 2000\nWIDTH 2000\n", {"...."}, "larger than the map buffer"},
        {"overflowing size", "HEIGHT 99999999999\nWIDTH 99999999999\n", {"...."}, "larger than the map buffer"},
        {"a row missing", "HEIGHT 3\nWIDTH 2\n", {"..", ".."}, "do not add up"},
        {"a row too many", "HEIGHT 2\nWIDTH 2\n", {"..", "..", ".."}, "do not add up"},
        {"a short row", "HEIGHT 2\nWIDTH 2\n", {"..", "."}, "do not add up"},
        {"a row with a carriage return", "HEIGHT 2\nWIDTH 2\n", {"..", "..\r"}, "do not add up"},
    };
    MapChangedCounter counter;
    for (const BadMap& bad : cases) {
        SetUp();
        counter.Reset();
        std::string text = bad.header + "MAP\n";
        for (const std::string& row : bad.rows)
            text += row + "\n";
        {
            LogCapture log;
            Feed(text + "ENDMAP\n");
            EXPECT_EQ(counter.Count(), 0) << bad.name;
            const std::string logged = log.Text();
            EXPECT_NE(logged.find(bad.reason), std::string::npos) << bad.name << ": " << logged;
            EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << bad.name;
        }
        // This is still the same round, so it also shows that the rejected map did not fix the
        // graph's size.
        Feed(TickMessage().Text());
        EXPECT_EQ(counter.Count(), 1) << bad.name;
        EXPECT_EQ(Game().GetMap().GetGrid(), TickGrid()) << bad.name;
    }
}

TEST_F(ProtocolParserTest, RowsBeyondTheBufferAreCountedButNeverStored) {
    MapChangedCounter counter;
    const std::string row(1000, '.');
    // 1000 by 1000 passes the size check, as even 1001 by 1001 fits. The 1200 rows hold 1,200,000
    // tiles, 200,000 more than declared, and the mismatch is reported at ENDMAP.
    std::string text = "HEIGHT 1000\nWIDTH 1000\nMAP\n";
    for (int y = 0; y < 1200; ++y)
        text += row + "\n";
    {
        LogCapture log;
        Feed(text + "ENDMAP\n");
        EXPECT_NE(log.Text().find("do not add up"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(counter.Count(), 0);
    // One row longer than the whole buffer and than the longest line kept,
    // fed in pieces.
    Feed("HEIGHT 2\nWIDTH 2\nMAP\n");
    const std::string piece(100000, '#');
    // 2,500,000 characters without a line feed form one row, which ends with the line feed of the
    // next Feed, where the log is captured.
    for (int i = 0; i < 25; ++i)
        Feed(piece);
    {
        LogCapture log;
        Feed("\nENDMAP\n");
        EXPECT_NE(log.Text().find("do not add up"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(counter.Count(), 0);
    Feed(TickMessage().Text());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetGrid(), TickGrid());
}

TEST_F(ProtocolParserTest, TheLargestMapThatFitsTheBufferIsApplied) {
    MapChangedCounter counter;
    const int width = 1001;
    std::vector<std::string> rows(1001, std::string(width, '.'));
    // The last tile of the last row; counting this one block shows that the map was stored to its
    // very end.
    rows[1000][1000] = '#';
    Feed(MakeMessage(rows, -1, -1).Text());  // the bot off the map keeps the think goal idle
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetGraph().NumNodes(), 1001 * 1001);
    EXPECT_EQ(Game().GetMap().GetBlockCount(), 1);
}

// Uses tiles just outside the 13 by 11 map and at the ends of the int range. The bomb at (-1, 3)
// would reach the floor tile (1, 3), yet the grid must equal the bare rows: a bomb off the map
// marks nothing on it either. At the int limits, adding the reach of two tiles unchecked would
// overflow.
TEST_F(ProtocolParserTest, PositionsOutsideTheMapAreNotMarked) {
    MapChangedCounter counter;
    Message message = MakeMessage(kRows, -4, 2147483647);
    message.players = {"1 13,0", "2 0,11", "3 -1,5", "4 99999999999,-99999999999"};
    message.bombs = {"-1,3 2", "13,10 2", "5,11 1", "-2147483648,0 3", "-4,2147483647 1"};
    Feed(message.Text());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(Game().GetMap().GetGrid(), GridFromRows(kRows));
    EXPECT_EQ(Game().GetPlayerManager().GetOwnPosition(), Vector2<int>(-4, 2147483647));
    EXPECT_EQ(Game().GetMap().GetIndex(Game().GetPlayerManager().GetOwnPosition()), -1);
}

TEST_F(ProtocolParserTest, UnknownAndEmptyLinesAreIgnored) {
    MapChangedCounter counter;
    // Rows and ENDMAP without an open map block do nothing, and MAPS is not MAP: had it opened a
    // block, the next message's lines would be taken for rows.
    Feed("\n\nHELLO\n+++\nENDMAP\nMAPS\n");
    EXPECT_EQ(counter.Count(), 0);
    Feed("\n" + TickMessage().Text() + "\n");
    EXPECT_EQ(counter.Count(), 1);
}

}  // namespace
