#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/LoopbackListener.h"
#include "Support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tile {
    int x;
    int y;
    friend bool operator==(const Tile&, const Tile&) = default;
};

struct PlacedBomb {
    Tile tile;
    int timer;
};

/// A tiny scripted server for one bot: moves onto floor succeed, "BOMB"
/// places a bomb that explodes when its timer has counted down to 0, a blast
/// reaches two tiles in each direction and clears the blocks there.
class ScriptedGame {
public:
    static constexpr int kBombTimer = 5;
    static constexpr int kBlastReach = 2;

    ScriptedGame(std::vector<std::string> rows, Tile start) : m_rows(std::move(rows)), m_bot(start) {}

    int Width() const { return static_cast<int>(m_rows.front().size()); }
    int Height() const { return static_cast<int>(m_rows.size()); }
    const Tile& Bot() const { return m_bot; }
    const std::vector<PlacedBomb>& Bombs() const { return m_bombs; }
    char At(Tile tile) const { return m_rows[static_cast<std::size_t>(tile.y)][static_cast<std::size_t>(tile.x)]; }

    int BlockCount() const {
        int count = 0;
        for (const std::string& row : m_rows) {
            for (const char c : row) {
                count += c == '#' ? 1 : 0;
            }
        }
        return count;
    }

    bool IsNextToBlock(Tile tile) const {
        for (const Tile next :
             {Tile{tile.x - 1, tile.y}, Tile{tile.x + 1, tile.y}, Tile{tile.x, tile.y - 1}, Tile{tile.x, tile.y + 1}}) {
            if (Inside(next) && At(next) == '#') {
                return true;
            }
        }
        return false;
    }

    /// The whole message of one tick, as the server sends it.
    std::string Message() const {
        std::string text = "WIDTH " + std::to_string(Width()) + "\nHEIGHT " + std::to_string(Height()) + "\nX " +
                           std::to_string(m_bot.x) + "\nY " + std::to_string(m_bot.y) +
                           "\nPLAYERS\nENDPLAYERS\nBOMBS\n";
        for (const PlacedBomb& bomb : m_bombs) {
            text += std::to_string(bomb.tile.x) + "," + std::to_string(bomb.tile.y) + " " + std::to_string(bomb.timer) +
                    "\n";
        }
        text += "ENDBOMBS\nMAP\n";
        for (const std::string& row : m_rows) {
            text += row + "\n";
        }
        return text + "ENDMAP\n";
    }

    /// Carries out one command line of the bot; returns true for a move or a bomb.
    bool Apply(const std::string& line) {
        Tile to = m_bot;
        if (line == "UP") {
            --to.y;
        } else if (line == "DOWN") {
            ++to.y;
        } else if (line == "LEFT") {
            --to.x;
        } else if (line == "RIGHT") {
            ++to.x;
        } else if (line == "BOMB") {
            if (!HasBomb(m_bot)) {
                m_bombs.push_back({m_bot, kBombTimer});
            }
            return true;
        } else {
            return false;
        }
        if (Inside(to) && At(to) == '.' && !HasBomb(to)) {
            m_bot = to;
        }
        return true;
    }

    /// Counts every timer down and sets off the bombs that reach 0, with their
    /// chain reactions. Returns the tiles that blew.
    std::vector<Tile> Tick() {
        for (PlacedBomb& bomb : m_bombs) {
            --bomb.timer;
        }
        std::vector<Tile> blasted;
        bool exploded = true;
        while (exploded) {
            exploded = false;
            for (std::size_t i = 0; i < m_bombs.size(); ++i) {
                if (m_bombs[i].timer > 0) {
                    continue;
                }
                const Tile centre = m_bombs[i].tile;
                m_bombs.erase(m_bombs.begin() + static_cast<std::ptrdiff_t>(i));
                Blast(centre, blasted);
                exploded = true;
                break;
            }
        }
        return blasted;
    }

private:
    bool Inside(Tile tile) const { return tile.x >= 0 && tile.x < Width() && tile.y >= 0 && tile.y < Height(); }

    bool HasBomb(Tile tile) const {
        for (const PlacedBomb& bomb : m_bombs) {
            if (bomb.tile == tile) {
                return true;
            }
        }
        return false;
    }

    void Blast(Tile centre, std::vector<Tile>& blasted) {
        std::vector<Tile> reach = {centre};
        for (int i = 1; i <= kBlastReach; ++i) {
            reach.push_back({centre.x - i, centre.y});
            reach.push_back({centre.x + i, centre.y});
            reach.push_back({centre.x, centre.y - i});
            reach.push_back({centre.x, centre.y + i});
        }
        for (const Tile tile : reach) {
            if (!Inside(tile)) {
                continue;
            }
            blasted.push_back(tile);
            if (At(tile) == '#') {
                m_rows[static_cast<std::size_t>(tile.y)][static_cast<std::size_t>(tile.x)] = '.';
            }
            for (PlacedBomb& other : m_bombs) {
                if (other.tile == tile) {
                    other.timer = 0;
                }
            }
        }
    }

    std::vector<std::string> m_rows;
    Tile m_bot;
    std::vector<PlacedBomb> m_bombs;
};

class BotGameTest : public ::testing::Test {
protected:
    /// The bot's command lines in answer to one map: read until a move or a
    /// bomb arrives (at most one comes per map) or the bot stays silent for a while.
    static std::vector<std::string> Answer(LoopbackListener& server) {
        std::vector<std::string> lines;
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const std::string byte = server.Receive(1, left);
            if (byte.empty()) {
                break;
            }
            if (byte != "\n") {
                line += byte;
                continue;
            }
            lines.push_back(line);
            const bool command = line.rfind("SAY ", 0) != 0;
            line.clear();
            if (command) {
                break;
            }
        }
        return lines;
    }

    TempDirectory m_temporary;
    const std::filesystem::path m_directory = m_temporary.Path();
};

TEST_F(BotGameTest, BombsABlockFleesTheBlastAndKeepsPlaying) {
    LoopbackListener server("127.0.0.23", 54321);
    ChildProcess bot(TULIP_BINARY, {"127.0.0.23"}, m_directory.string());
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(server.Receive(11), "NAME Tulip\n");

    ScriptedGame game({"+++++++++++++", "+...#...#...+", "+.+.+#+.+.+.+", "+.#.....#...+", "+.+.+.+#+.+.+",
                       "+#....#....#+", "+.+#+.+.+#+.+", "+...#...#...+", "+++++++++++++"},
                      {1, 1});
    const int blocksAtStart = game.BlockCount();
    constexpr int kMaps = 60;
    int commands = 0;
    int bombsNextToBlocks = 0;
    int blastsSurvived = 0;
    // One line per map, shown when something goes wrong.
    std::string trace;
    for (int map = 0; map < kMaps; ++map) {
        server.Send(game.Message());
        trace += "map " + std::to_string(map) + ": bot on (" + std::to_string(game.Bot().x) + ", " +
                 std::to_string(game.Bot().y) + "), " + std::to_string(game.Bombs().size()) + " bombs; sent";
        for (const std::string& line : Answer(server)) {
            trace += " [" + line + "]";
            if (line == "BOMB" && game.IsNextToBlock(game.Bot())) {
                ++bombsNextToBlocks;
            }
            commands += game.Apply(line) ? 1 : 0;
        }
        trace += "\n";
        const std::vector<Tile> blasted = game.Tick();
        for (const Tile& tile : blasted) {
            ASSERT_FALSE(tile == game.Bot()) << "the bot stood in a blast\n" << trace;
        }
        blastsSurvived += blasted.empty() ? 0 : 1;
        ASSERT_TRUE(bot.IsRunning()) << "the bot stopped\n" << trace;
    }

    EXPECT_GT(bombsNextToBlocks, 0) << trace;
    EXPECT_GT(blastsSurvived, 0) << trace;
    EXPECT_LT(game.BlockCount(), blocksAtStart) << trace;
    EXPECT_GT(commands, kMaps / 2) << trace;

    // A new round on another map: the bot plans afresh and still plays.
    server.Send("ENDOFROUND\n");
    ScriptedGame next({"+++++++", "+.....+", "+.#...+", "+.....+", "+++++++"}, {5, 3});
    bool moved = false;
    for (int map = 0; map < 5; ++map) {
        server.Send(next.Message());
        for (const std::string& line : Answer(server)) {
            moved = next.Apply(line) || moved;
        }
        next.Tick();
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(bot.IsRunning());
}

}  // namespace
