#pragma once

#include <memory>
#include <string_view>

#include <Marten/MartenRoot.h>

#include "World/BombManager.h"
#include "World/GameMap.h"
#include "World/PlayerManager.h"
#include "Protocol/ProtocolParser.h"
#include "Decisions/ThinkGoal.h"

/// The bot's application: connects to the game server, announces the bot and
/// is the one object through which every part of the bot reaches the game.
class GameManager : public Marten::MartenRoot {
public:
    /// The single instance, created on first use.
    static GameManager& GetInstance();

    /// Prints the banner, resets the round, connects to argv[1] (default
    /// "127.0.0.1") on service "54321" and sends the bot's name.
    bool OnInit(int argc, char** argv) override;
    /// Receive callback: parses one chunk of the server's byte stream.
    void OnReceive(char* data, int length);
    /// Called on "ENDOFROUND"; always true.
    bool OnRoundEnd();
    /// Resets what lasts for one game round.
    void ResetRound();

    /// Bytes the map buffer holds: the largest map text accepted.
    static constexpr int kMapBufferSize = 1132768;

    PlayerManager& GetPlayerManager() { return m_playerManager; }
    BombManager& GetBombManager() { return m_bombManager; }
    /// The tile map of the current round (empty until its first complete map).
    GameMap& GetMap() { return m_map; }
    /// True when the map holds no destructible block.
    bool NoBlocksLeft() const { return m_map.GetBlockCount() <= 0; }
    /// Deletes the current think goal, ending and deleting all its subgoals
    /// (their listeners go with them), then creates a new one on the own position.
    void ResetThinkGoal();

private:
    GameManager();
    ~GameManager() = default;

    void OpenMapBlock();
    void AppendMapRow(std::string_view row);
    void CompleteMap(int width, int height);

    PlayerManager m_playerManager;
    BombManager m_bombManager;
    /// The rows of the map being received, back to back.
    char m_mapBuffer[kMapBufferSize] = {};
    /// Bytes of rows received in the open map block, also those that did not
    /// fit the buffer.
    int m_mapLength = 0;
    GameMap m_map;
    /// The bot's top-level goal, processed once after every complete map.
    std::unique_ptr<ThinkGoal> m_thinkGoal;
    /// m_map has been built in the current round.
    bool m_mapCreated = false;
    ProtocolParser m_parser;
};
