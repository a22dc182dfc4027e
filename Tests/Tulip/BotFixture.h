#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GameManager.h"
#include "Support/LoopbackListener.h"

/// A map as the server would show it, drawn as rows:
///   '@'        the bot (floor under it)
///   '1'..'9'   a present player with that id (floor under it)
///   'a'..'z'   a bomb whose timer is the letter's distance from 'a' (a = 0, f = 5)
///   anything else is the tile itself ('+', '#', '.', ' ').
/// Players and bombs are sent in their PLAYERS and BOMBS lists, with floor in the rows.
struct MapPicture {
    MapPicture(std::vector<std::string> pictureRows, std::optional<int> bombUnderBot = std::nullopt)
        : rows(std::move(pictureRows)), ownBombTimer(bombUnderBot) {}

    std::vector<std::string> rows;
    /// A bomb under the bot, with this timer.
    std::optional<int> ownBombTimer;
};

/// Drives the whole bot in-process: the game manager's network manager is
/// connected to a loopback listener that stands in for the server, map
/// messages go in through OnReceive, and what the bot sends is read back.
class BotFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GameManager& game = GameManager::GetInstance();
        const Marten::AsyncRecvCallback callback =
            std::bind(&GameManager::OnReceive, &game, std::placeholders::_1, std::placeholders::_2);
        ASSERT_TRUE(game.GetNetworkManager().Connect("127.0.0.1", m_server.PortText().c_str(), callback));
        ASSERT_TRUE(m_server.Accept());
        // A new round: no players, a fresh think goal, the next map builds the graph.
        game.ResetRound();
    }

    void TearDown() override {
        GameManager& game = GameManager::GetInstance();
        game.ResetRound();
        game.GetNetworkManager().Close();
    }

    static GameManager& Game() { return GameManager::GetInstance(); }

    /// The message the server would send for picture: size, own position,
    /// players, bombs and the map block.
    static std::string MapMessage(const MapPicture& picture) {
        const int height = static_cast<int>(picture.rows.size());
        const int width = height > 0 ? static_cast<int>(picture.rows.front().size()) : 0;
        std::string players = "PLAYERS\n";
        std::string bombs = "BOMBS\n";
        std::string rows;
        Vector2<int> own(-1, -1);
        for (int y = 0; y < height; ++y) {
            std::string row = picture.rows[static_cast<std::size_t>(y)];
            for (int x = 0; x < width; ++x) {
                const char c = row[static_cast<std::size_t>(x)];
                const std::string at = std::to_string(x) + "," + std::to_string(y);
                if (c == '@') {
                    own = Vector2<int>(x, y);
                } else if (c >= '1' && c <= '9') {
                    players += std::string(1, c) + " " + at + "\n";
                } else if (c >= 'a' && c <= 'z') {
                    bombs += at + " " + std::to_string(c - 'a') + "\n";
                } else {
                    continue;
                }
                row[static_cast<std::size_t>(x)] = '.';
            }
            rows += row + "\n";
        }
        if (picture.ownBombTimer) {
            bombs += std::to_string(own.x) + "," + std::to_string(own.y) + " " + std::to_string(*picture.ownBombTimer) +
                     "\n";
        }
        return "WIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nX " +
               std::to_string(own.x) + "\nY " + std::to_string(own.y) + "\n" + players + "ENDPLAYERS\n" + bombs +
               "ENDBOMBS\nMAP\n" + rows + "ENDMAP\n";
    }

    /// Hands text to the bot as one received chunk and returns exactly the
    /// bytes it sent in answer.
    std::string Feed(const std::string& text) {
        // OnReceive writes a terminating zero behind the chunk.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        Game().OnReceive(buffer.data(), static_cast<int>(text.size()));
        return Sent();
    }

    std::string Feed(const MapPicture& picture) { return Feed(MapMessage(picture)); }

    /// Everything the bot has sent since the last read. A marker sent after
    /// it over the same connection tells when all of it has arrived.
    std::string Sent() {
        static constexpr char kMarker[] = "<end of answer>";
        Game().GetNetworkManager().Send(kMarker, sizeof(kMarker) - 1);
        std::string received;
        while (received.size() < sizeof(kMarker) - 1 ||
               received.compare(received.size() - (sizeof(kMarker) - 1), std::string::npos, kMarker) != 0) {
            const std::string more = m_server.Receive(1);
            if (more.empty()) {
                ADD_FAILURE() << "the marker never arrived; got \"" << received << "\"";
                return received;
            }
            received += more;
        }
        return received.substr(0, received.size() - (sizeof(kMarker) - 1));
    }

    static std::size_t MapListeners() { return Game().GetEventManager().ListenerCount("mapChanged"); }

    LoopbackListener m_server;
};
