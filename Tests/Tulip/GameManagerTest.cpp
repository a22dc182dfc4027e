#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/ChildProcess.h"
#include "Support/LoopbackListener.h"
#include "Support/TempDirectory.h"
#include "Tulip/BotFixture.h"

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

/// What a scripted game saw of the bot, and one line per map to show when
/// something goes wrong.
struct PlayRecord {
    int commands = 0;
    int bombsNextToBlocks = 0;
    int blastsSurvived = 0;
    std::string trace;
};

/// Plays maps ticks of game: each map goes out through answer, which returns
/// the bot's command lines, and the lines are carried out before the tick.
template <class AnswerFunction>
void PlayScriptedMaps(ScriptedGame& game, int maps, AnswerFunction answer, PlayRecord& record) {
    for (int map = 0; map < maps; ++map) {
        record.trace += "map " + std::to_string(map) + ": bot on (" + std::to_string(game.Bot().x) + ", " +
                        std::to_string(game.Bot().y) + "), " + std::to_string(game.Bombs().size()) + " bombs; sent";
        for (const std::string& line : answer(game.Message())) {
            record.trace += " [" + line + "]";
            if (line == "BOMB" && game.IsNextToBlock(game.Bot())) {
                ++record.bombsNextToBlocks;
            }
            record.commands += game.Apply(line) ? 1 : 0;
        }
        record.trace += "\n";
        const std::vector<Tile> blasted = game.Tick();
        for (const Tile& tile : blasted) {
            ASSERT_FALSE(tile == game.Bot()) << "the bot stood in a blast\n" << record.trace;
        }
        record.blastsSurvived += blasted.empty() ? 0 : 1;
    }
}

ScriptedGame FirstRound() {
    return ScriptedGame({"+++++++++++++", "+...#...#...+", "+.+.+#+.+.+.+", "+.#.....#...+", "+.+.+.+#+.+.+",
                         "+#....#....#+", "+.+#+.+.+#+.+", "+...#...#...+", "+++++++++++++"},
                        {1, 1});
}

ScriptedGame SecondRound() {
    return ScriptedGame({"+++++++", "+.....+", "+.#...+", "+.....+", "+++++++"}, {5, 3});
}

/// The whole bot in-process: every answer is exactly what it sent for its
/// map, however long deciding took.
class InProcessBotGameTest : public BotFixture {
protected:
    std::vector<std::string> Answer(const std::string& message) {
        std::vector<std::string> lines;
        std::istringstream sent(Feed(message));
        for (std::string line; std::getline(sent, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(InProcessBotGameTest, BombsABlockFleesTheBlastAndKeepsPlaying) {
    ScriptedGame game = FirstRound();
    const int blocksAtStart = game.BlockCount();
    constexpr int kMaps = 60;
    PlayRecord record;
    const auto answer = [this](const std::string& message) {
        return Answer(message);
    };
    ASSERT_NO_FATAL_FAILURE(PlayScriptedMaps(game, kMaps, answer, record));
    EXPECT_GT(record.bombsNextToBlocks, 0) << record.trace;
    EXPECT_GT(record.blastsSurvived, 0) << record.trace;
    EXPECT_LT(game.BlockCount(), blocksAtStart) << record.trace;
    EXPECT_GT(record.commands, kMaps / 2) << record.trace;

    // A new round on another map: the bot plans afresh and still plays.
    EXPECT_EQ(Feed("ENDOFROUND\n"), "");
    ScriptedGame next = SecondRound();
    PlayRecord nextRecord;
    ASSERT_NO_FATAL_FAILURE(PlayScriptedMaps(next, 5, answer, nextRecord));
    EXPECT_GT(nextRecord.commands, 0) << nextRecord.trace;
}

/// The program itself over the network, kept short: a map without an answer
/// can only be told by waiting, so a slow machine costs time here, not
/// a wrong verdict, as long as the bot answers within the wait.
class BotGameTest : public ::testing::Test {
protected:
    /// The bot's command lines in answer to one map: read until a move or a
    /// bomb arrives (at most one comes per map) or the bot stays silent for a while.
    static std::vector<std::string> Answer(LoopbackListener& server) {
        std::vector<std::string> lines;
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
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

TEST_F(BotGameTest, TheProgramBombsABlockAndPlaysOnIntoTheNextRound) {
    LoopbackListener server("127.0.0.23", 54321);
    ChildProcess bot(TULIP_BINARY, {"127.0.0.23"}, m_directory.string());
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(server.Receive(11), "NAME Tulip\n");
    const auto answer = [&server](const std::string& message) {
        server.Send(message);
        return Answer(server);
    };

    // Two steps down to the block at (2, 3), the bomb, and the way out of its blast.
    ScriptedGame game = FirstRound();
    PlayRecord record;
    ASSERT_NO_FATAL_FAILURE(PlayScriptedMaps(game, 6, answer, record));
    EXPECT_GT(record.bombsNextToBlocks, 0) << record.trace;
    ASSERT_TRUE(bot.IsRunning()) << "the bot stopped\n" << record.trace;

    server.Send("ENDOFROUND\n");
    ScriptedGame next = SecondRound();
    PlayRecord nextRecord;
    ASSERT_NO_FATAL_FAILURE(PlayScriptedMaps(next, 3, answer, nextRecord));
    EXPECT_GT(nextRecord.commands, 0) << nextRecord.trace;
    EXPECT_TRUE(bot.IsRunning());
}

}  // namespace
