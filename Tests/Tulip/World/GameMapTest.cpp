/*
 * Checks that a map made from rows of tile characters keeps its grid, its graph and its block
 * count in step. The fixture creates the map with Build and passes later texts through UpdateWith.
 * Players, bombs and the bot's position come from the shared GameManager, so a test sets them
 * before the update that is to show them. An update lays these marks over the new text and then
 * announces the change with one event. Path queries on the resulting graph are checked last.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GameManager.h"
#include "World/GameMap.h"
#include "Tulip/World/WorldTestSupport.h"

namespace {

using world_test::Grid;
using world_test::GridFromRows;
using world_test::MapChangedCounter;

// Joins the rows without separators, so tile (x, y) is character y * width + x. That only holds if
// all rows are equally long.
std::string Concatenate(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += row;
    return text;
}

// The map update reads the game manager's players and bombs; each test
// starts with none of them and the bot far away.
class GameMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Game().GetPlayerManager().Clear();
        Game().GetBombManager().Clear();
        // Set separately because clearing the players keeps the own position. A position off the
        // map also matters to the bomb tests, since a bomb under the bot gets no mark.
        Game().GetPlayerManager().SetOwnPosition(Vector2<int>(-1, -1));
    }
    void TearDown() override { SetUp(); }

    static GameManager& Game() { return GameManager::GetInstance(); }

    void Build(const std::vector<std::string>& rows) {
        m_text = Concatenate(rows);
        m_map.Create(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), m_text.data());
    }

    // The map gets no size here, so the rows must have the dimensions of the last Build. The text
    // lives in a member because the update writes player marks into it, which tests read
    // afterwards.
    void UpdateWith(const std::vector<std::string>& rows) {
        m_text = Concatenate(rows);
        m_map.Update(m_text.data());
    }

    // Returns the targets in list order, since the order is part of what is tested. The checks use
    // EXPECT because GoogleTest's fatal ASSERT macros only compile in functions returning void.
    std::vector<int> EdgeTargets(int index) const {
        std::vector<int> targets;
        for (const auto& edge : m_map.GetGraph().GetEdgeList(index)) {
            EXPECT_EQ(edge.GetFrom(), index);
            EXPECT_EQ(edge.GetCost(), 1);
            targets.push_back(edge.GetTo());
        }
        return targets;
    }

    // Every node carries its tile's byte.
    void ExpectNodesMatchGrid() const {
        for (int index = 0; index < m_map.GetGraph().NumNodes(); ++index) {
            const Vector2<int> position = m_map.GetPosition(index);
            // A failure here leaves only this helper; the calling test runs on.
            ASSERT_EQ(m_map.GetGraph().GetNode(index).m_tile, m_map.GetGrid()[position.x][position.y])
                << "node " << index;
        }
    }

    GameMap m_map;
    std::string m_text;
};

TEST_F(GameMapTest, CreateBuildsTheGridNodesAndBlockCount) {
    Build({"+#.", "# P"});
    EXPECT_EQ(m_map.GetWidth(), 3);
    EXPECT_EQ(m_map.GetHeight(), 2);
    EXPECT_EQ(m_map.GetGrid(), GridFromRows({"+#.", "# P"}));
    EXPECT_EQ(m_map.GetBlockCount(), 2);
    ASSERT_EQ(m_map.GetGraph().NumNodes(), 6);
    for (int index = 0; index < 6; ++index) {
        const TulipNode& node = m_map.GetGraph().GetNode(index);
        EXPECT_EQ(node.GetIndex(), index);
        EXPECT_EQ(node.GetPosition(), Vector2<int>(index % 3, index / 3));
    }
    ExpectNodesMatchGrid();
}

// The order matters wherever equally short paths compete. It differs from the left, right, up,
// down of the escape search. Only '+' takes edges away: blocks and spaces keep theirs, as the
// second map shows.
TEST_F(GameMapTest, EveryEdgeListRunsUpLeftRightDown) {
    Build({"...", "...", "..."});
    EXPECT_EQ(EdgeTargets(4), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(EdgeTargets(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(EdgeTargets(8), (std::vector<int>{5, 7}));
    EXPECT_EQ(EdgeTargets(5), (std::vector<int>{2, 4, 8}));

    const std::vector<std::string> rows = {".#. .", "+..+.", ". .#.", "..+.."};
    Build(rows);
    const Grid grid = GridFromRows(rows);
    for (int index = 0; index < 20; ++index) {
        const int x = index % 5;
        const int y = index / 5;
        std::vector<int> expected;
        if (grid[x][y] != '+') {
            // In this order the targets also come out in ascending index.
            const Vector2<int> order[] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
            for (const Vector2<int>& n : order) {
                if (n.x >= 0 && n.x < 5 && n.y >= 0 && n.y < 4 && grid[n.x][n.y] != '+') {
                    expected.push_back(n.y * 5 + n.x);
                }
            }
        }
        EXPECT_EQ(EdgeTargets(index), expected) << "tile " << index;
    }
}

TEST_F(GameMapTest, AWallHasNoEdgesAndNoNeighbourLeadsIntoIt) {
    Build({"...", ".+.", "..."});
    EXPECT_TRUE(EdgeTargets(4).empty());
    for (int index : {1, 3, 5, 7}) {
        for (int target : EdgeTargets(index))
            EXPECT_NE(target, 4);
    }
}

TEST_F(GameMapTest, AOneByOneMapHasOneNodeAndNoEdge) {
    Build({"."});
    EXPECT_EQ(m_map.GetGraph().NumNodes(), 1);
    EXPECT_TRUE(EdgeTargets(0).empty());
}

TEST_F(GameMapTest, ASizeOfZeroOrLessGivesAnEmptyMap) {
    Build({"..", ".."});
    // 65536 * 65536 is 2^32, which a 32-bit int cannot hold and which becomes 0 when cut to 32
    // bits. The text has only four characters, so none of these sizes may lead to reading a full
    // map from it.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 3}, {3, 0}, {-1, 2}, {65536, 65536}}) {
        m_map.Create(width, height, m_text.data());
        EXPECT_EQ(m_map.GetWidth(), 0);
        EXPECT_EQ(m_map.GetHeight(), 0);
        EXPECT_EQ(m_map.GetGraph().NumNodes(), 0);
        EXPECT_TRUE(m_map.GetGrid().empty());
    }
}

TEST_F(GameMapTest, CoordinatesOutsideTheMapHaveNoIndexAndReadAsWall) {
    Build({"...#", "...."});
    EXPECT_EQ(m_map.GetIndex(Vector2<int>(3, 1)), 7);
    EXPECT_EQ(m_map.GetPosition(7), Vector2<int>(3, 1));
    EXPECT_EQ(m_map.GetTile(3), '#');
    // Each axis has to be checked by itself: (4, 0) would compute to index 4, which belongs to (0,
    // 1), and (-1, 1) to index 3. The largest int would overflow in the multiplication.
    for (const Vector2<int>& outside :
         {Vector2<int>(4, 0), Vector2<int>(-1, 1), Vector2<int>(0, 2), Vector2<int>(2147483647, 2147483647)}) {
        EXPECT_EQ(m_map.GetIndex(outside), -1);
    }
    EXPECT_EQ(m_map.GetTile(-1), '+');
    EXPECT_EQ(m_map.GetTile(8), '+');
    // A map never created has width 0, so turning an index into a position must not divide by it.
    EXPECT_EQ(GameMap().GetPosition(5), Vector2<int>(0, 0));
}

// Traced through the updates: 3 blocks, one removed gives 2, one added leaves 2, and removing all
// three then on the grid gives 2 - 3 = -1.
TEST_F(GameMapTest, TheBlockCountOnlyFalls) {
    Build({"##.", "#.."});
    EXPECT_EQ(m_map.GetBlockCount(), 3);
    UpdateWith({".#.", "#.."});
    EXPECT_EQ(m_map.GetBlockCount(), 2);
    UpdateWith({".#.", "#.#"});
    EXPECT_EQ(m_map.GetBlockCount(), 2);
    EXPECT_EQ(m_map.GetGrid()[2][1], '#');
    // A block that appeared within the round was never counted, yet its
    // removal is: the count can drop below zero, which still means none left.
    UpdateWith({"...", "..."});
    EXPECT_EQ(m_map.GetBlockCount(), -1);
}

TEST_F(GameMapTest, PresentPlayersAreMarkedInTheTextAndTheGrid) {
    Build({"....", "....", "...."});
    Game().GetPlayerManager().UpdatePlayer(1, Vector2<int>(0, 0));
    // Marking has to come before the players of the new round are entered: player 1 stays absent,
    // while player 4 is present.
    Game().GetPlayerManager().MarkAllAbsent();
    Game().GetPlayerManager().UpdatePlayer(4, Vector2<int>(2, 1));
    UpdateWith({"....", "....", "...."});
    EXPECT_EQ(m_text[6], 'P');
    EXPECT_EQ(m_map.GetGrid()[2][1], 'P');
    EXPECT_EQ(m_map.GetGrid()[0][0], '.');
    EXPECT_EQ(m_text[0], '.');
    ExpectNodesMatchGrid();

    // The next text without the player clears the mark.
    Game().GetPlayerManager().MarkAllAbsent();
    UpdateWith({"....", "....", "...."});
    EXPECT_EQ(m_map.GetGrid()[2][1], '.');
    ExpectNodesMatchGrid();
}

TEST_F(GameMapTest, PlayersAndBombsOutsideTheMapLeaveNoMark) {
    const std::vector<std::string> rows = {"...", "..."};
    Build(rows);
    // In a map 3 wide, (3, 0) would compute to index 3, the tile (0, 1), so a check of the index
    // alone would mark the wrong tile.
    Game().GetPlayerManager().UpdatePlayer(1, Vector2<int>(3, 0));
    Game().GetPlayerManager().UpdatePlayer(2, Vector2<int>(0, -1));
    Game().GetPlayerManager().UpdatePlayer(3, Vector2<int>(-2147483647 - 1, 2147483647));
    // A blast from (0, 2) would reach (0, 1) and (0, 0), yet a bomb off the map must not endanger
    // tiles on it either.
    Game().GetBombManager().AddBomb({{0, 2}, 1});
    Game().GetBombManager().AddBomb({{-1, 0}, 1});
    UpdateWith(rows);
    EXPECT_EQ(m_text, "......");
    EXPECT_EQ(m_map.GetGrid(), GridFromRows(rows));
    ExpectNodesMatchGrid();
}

// A blast reaches two tiles along row and column and leaves the bomb's value there: the 9 at (4,
// 2) shows at (2, 2) and (4, 0). The bomb's own tile becomes 'B' last, so the danger does not
// overwrite the mark.
TEST_F(GameMapTest, BombsAreMarkedAfterTheirDangerExceptUnderTheBot) {
    Build({".....", ".....", "....."});
    Game().GetPlayerManager().SetOwnPosition(Vector2<int>(1, 1));
    Game().GetBombManager().AddBomb({{1, 1}, 6});
    Game().GetBombManager().AddBomb({{4, 2}, 9});
    UpdateWith({".....", ".....", "....."});
    const Grid& grid = m_map.GetGrid();
    EXPECT_EQ(grid[1][1], 6);  // the bot's tile keeps its danger
    EXPECT_EQ(grid[4][2], 'B');
    EXPECT_EQ(grid[3][1], 6);
    EXPECT_EQ(grid[1][2], 6);
    EXPECT_EQ(grid[2][2], 9);
    EXPECT_EQ(grid[4][0], 9);
    EXPECT_EQ(grid[0][0], '.');
    ExpectNodesMatchGrid();
}

TEST_F(GameMapTest, EveryUpdateFiresExactlyOneMapChangedEventAfterItsChanges) {
    Build({"...", "..."});
    Game().GetBombManager().AddBomb({{2, 1}, 4});
    std::vector<char> seen;
    // The handler reads the grid during the event, so it would see old tiles if the event fired
    // before the danger and bomb marks were in place.
    MapChangedCounter counter([&](const MapChangedEvent& event) {
        EXPECT_EQ(std::string(event.GetName()), "mapChanged");
        EXPECT_EQ(event.m_map, &m_map);
        seen.push_back(event.m_map->GetGrid()[1][1]);
        seen.push_back(event.m_map->GetGrid()[2][1]);
    });
    UpdateWith({"...", "#.."});
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_EQ(seen, (std::vector<char>{4, 'B'}));
    UpdateWith({"...", "#.."});
    EXPECT_EQ(counter.Count(), 2);
}

TEST_F(GameMapTest, NodesFollowTheGridThroughRandomUpdates) {
    std::mt19937 random(99);
    const char tiles[] = {'.', '.', '.', '#', '+', ' '};
    const int width = 37;
    const int height = 23;
    auto randomRows = [&] {
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (std::string& row : rows) {
            for (char& tile : row)
                tile = tiles[std::uniform_int_distribution<std::size_t>(0, 5)(random)];
        }
        return rows;
    };
    Build(randomRows());
    for (int round = 0; round < 40; ++round) {
        // Drops the players and bombs of the previous round, which the shared managers would
        // otherwise keep.
        SetUp();
        auto coordinate = [&](int size) {
            // Reaches two tiles beyond each edge, so some players and bombs fall outside the map.
            return std::uniform_int_distribution<int>(-2, size + 1)(random);
        };
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i) {
            Game().GetBombManager().AddBomb(
                {{coordinate(width), coordinate(height)}, std::uniform_int_distribution<int>(-2, 40)(random)});
        }
        for (int id = std::uniform_int_distribution<int>(0, 4)(random); id > 0; --id) {
            Game().GetPlayerManager().UpdatePlayer(id, Vector2<int>(coordinate(width), coordinate(height)));
        }
        Game().GetPlayerManager().SetOwnPosition(Vector2<int>(coordinate(width), coordinate(height)));
        const std::vector<std::string> rows = randomRows();
        UpdateWith(rows);
        ExpectNodesMatchGrid();
        // Where no player, bomb or blast reaches, the grid holds the text.
        std::vector<std::vector<bool>> touched(width, std::vector<bool>(height, false));
        for (const auto& [id, player] : Game().GetPlayerManager().GetPlayers()) {
            if (m_map.Contains(player.GetPosition()))
                touched[player.GetPosition().x][player.GetPosition().y] = true;
        }
        for (const Bomb& bomb : Game().GetBombManager().GetBombs()) {
            // Marks the full reach of two tiles each way without regard to walls. A tile marked
            // needlessly is only left out of the comparison.
            for (int i = -2; i <= 2; ++i) {
                const Vector2<int> row(bomb.m_position.x + i, bomb.m_position.y);
                const Vector2<int> column(bomb.m_position.x, bomb.m_position.y + i);
                if (m_map.Contains(bomb.m_position) && m_map.Contains(row))
                    touched[row.x][row.y] = true;
                if (m_map.Contains(bomb.m_position) && m_map.Contains(column))
                    touched[column.x][column.y] = true;
            }
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                if (!touched[x][y]) {
                    // Compares with rows instead of m_text, because the update writes player marks
                    // into the latter.
                    ASSERT_EQ(m_map.GetGrid()[x][y], rows[y][x]) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(GameMapTest, GetPathFindsTheShortestWayAndNothingForBadEnds) {
    Build({"....", ".++.", "...."});
    EXPECT_EQ(m_map.GetPath({0, 0}, {2, 0}), (std::list<int>{0, 1, 2}));
    // Both ways round the walls take six tiles, so only the length is checked.
    EXPECT_EQ(m_map.GetPath({0, 1}, {3, 1}).size(), 6u);
    // Unlike an escape path, a path from a tile to itself is empty.
    EXPECT_TRUE(m_map.GetPath({1, 0}, {1, 0}).empty());
    EXPECT_TRUE(m_map.GetPath({0, 0}, {1, 1}).empty());  // a wall
    EXPECT_TRUE(m_map.GetPath({0, 0}, {4, 0}).empty());
    EXPECT_TRUE(m_map.GetPath({-1, 0}, {2, 0}).empty());

    Game().GetPlayerManager().UpdatePlayer(2, Vector2<int>(1, 0));
    Game().GetPlayerManager().UpdatePlayer(3, Vector2<int>(0, 2));
    UpdateWith({"....", ".++.", "...."});
    // From (0, 0) the player at (1, 0) blocks the way right, and the one at (0, 2) blocks the left
    // column.
    EXPECT_TRUE(m_map.GetPath({0, 0}, {3, 2}).empty());  // both ways out are taken
    EXPECT_TRUE(m_map.GetPath({3, 0}, {1, 0}).empty());  // a player's tile is never entered
    EXPECT_EQ(m_map.GetPath({2, 0}, {3, 2}), (std::list<int>{2, 3, 7, 11}));
}

}  // namespace
