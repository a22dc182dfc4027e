#pragma once

#include <functional>
#include <string_view>

#include "World/BombManager.h"
#include "Protocol/LineReader.h"
#include "World/PlayerManager.h"

/// Reads the game server's line protocol from a stream of chunks cut
/// anywhere. Position, player and bomb lines go straight into the managers;
/// round ends and map blocks are handed to the callbacks. Lines, blocks,
/// height, width and own x all carry over from one chunk to the next.
class ProtocolParser {
public:
    struct Callbacks {
        /// An "ENDOFROUND" line.
        std::function<void()> roundEnd;
        /// A "MAP" line opened a map block.
        std::function<void()> mapOpen;
        /// One row of the open map block, without its line feed.
        std::function<void(std::string_view row)> mapRow;
        /// The "ENDMAP" line closed the block; width and height as last read.
        std::function<void(int width, int height)> mapClose;
    };

    /// Lines are cut to this length: longer than any map row the bot
    /// accepts, so a cut row still makes its map too long to apply.
    static constexpr std::size_t kMaxLineLength = std::size_t{1} << 21;

    /// The managers and callbacks must outlive the parser.
    ProtocolParser(PlayerManager& players, BombManager& bombs, Callbacks callbacks);
    ProtocolParser(const ProtocolParser&) = delete;
    ProtocolParser& operator=(const ProtocolParser&) = delete;

    /// Parses one chunk of text (no zero bytes in it).
    void Parse(std::string_view chunk);
    /// Drops an open map block: the lines after it are read at the top level.
    void AbandonMapBlock();
    /// True between a "MAP" line and its "ENDMAP" line.
    bool IsMapBlockOpen() const { return m_block == Block::MAP; }

private:
    enum class Block { NONE, BOMBS, PLAYERS, MAP };

    void HandleLine(std::string_view line);
    void HandleTopLevelLine(std::string_view line);
    void HandleBombLine(std::string_view line);
    void HandlePlayerLine(std::string_view line);
    void HandleMapLine(std::string_view line);

    PlayerManager& m_players;
    BombManager& m_bombs;
    Callbacks m_callbacks;
    LineReader m_lineReader{kMaxLineLength};
    LineReader::LineCallback m_onLine;
    Block m_block = Block::NONE;
    int m_height = 0;
    int m_width = 0;
    int m_ownX = 0;
};
