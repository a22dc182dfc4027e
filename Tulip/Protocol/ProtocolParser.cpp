#include "Protocol/ProtocolParser.h"

#include <utility>

#include "Protocol/NumberReader.h"

namespace {

bool Contains(std::string_view line, std::string_view word) {
    return line.find(word) != std::string_view::npos;
}

// The read index one past a separator; a missing separator reads from the
// line's start, as its index counts as -1.
std::size_t After(std::string_view line, char separator) {
    const std::size_t found = line.find(separator);
    return found == std::string_view::npos ? 0 : found + 1;
}

}  // namespace

ProtocolParser::ProtocolParser(PlayerManager& players, BombManager& bombs, Callbacks callbacks)
    : m_players(players),
      m_bombs(bombs),
      m_callbacks(std::move(callbacks)),
      m_onLine([this](std::string_view line) { HandleLine(line); }) {}

void ProtocolParser::Parse(std::string_view chunk) {
    m_lineReader.Feed(chunk, m_onLine);
}

void ProtocolParser::AbandonMapBlock() {
    if (m_block == Block::MAP) {
        m_block = Block::NONE;
    }
}

void ProtocolParser::HandleLine(std::string_view line) {
    switch (m_block) {
        case Block::NONE:
            HandleTopLevelLine(line);
            break;
        case Block::BOMBS:
            HandleBombLine(line);
            break;
        case Block::PLAYERS:
            HandlePlayerLine(line);
            break;
        case Block::MAP:
            HandleMapLine(line);
            break;
    }
}

// The tests run in this order and the first match decides; "HEIGHT",
// "WIDTH", "BOMBS" and "PLAYERS" may stand anywhere in the line, so a stray
// "ENDBOMBS" opens a bomb block.
void ProtocolParser::HandleTopLevelLine(std::string_view line) {
    if (Contains(line, "HEIGHT")) {
        m_height = ReadNumber(line, 7);
    } else if (Contains(line, "WIDTH")) {
        m_width = ReadNumber(line, 6);
    } else if (!line.empty() && line.front() == 'X') {
        m_ownX = ReadNumber(line, 2);
    } else if (!line.empty() && line.front() == 'Y') {
        m_players.SetOwnPosition(Vector2<int>(m_ownX, ReadNumber(line, 2)));
    } else if (line == "ENDOFROUND") {
        m_callbacks.roundEnd();
    } else if (Contains(line, "BOMBS")) {
        m_bombs.Clear();
        m_block = Block::BOMBS;
    } else if (Contains(line, "PLAYERS")) {
        m_players.MarkAllAbsent();
        m_block = Block::PLAYERS;
    } else if (line == "MAP") {
        m_block = Block::MAP;
        m_callbacks.mapOpen();
    }
}

// "x,y timer"; y is read after the first ',' and the timer after the first
// ' ', each from the line's start when its separator is missing.
void ProtocolParser::HandleBombLine(std::string_view line) {
    if (Contains(line, "ENDBOMBS")) {
        m_block = Block::NONE;
        return;
    }
    Bomb bomb;
    bomb.m_position = Vector2<int>(ReadNumber(line), ReadNumber(line, After(line, ',')));
    bomb.m_timer = ReadNumber(line, After(line, ' '));
    m_bombs.AddBomb(bomb);
}

// "id x,y"; x is read from the first ' ' on (the space counts as white space).
void ProtocolParser::HandlePlayerLine(std::string_view line) {
    if (Contains(line, "ENDPLAYERS")) {
        m_block = Block::NONE;
        return;
    }
    const std::size_t space = line.find(' ');
    const int x = ReadNumber(line, space == std::string_view::npos ? 0 : space);
    m_players.UpdatePlayer(ReadNumber(line), Vector2<int>(x, ReadNumber(line, After(line, ','))));
}

void ProtocolParser::HandleMapLine(std::string_view line) {
    if (Contains(line, "ENDMAP")) {
        m_block = Block::NONE;
        m_callbacks.mapClose(m_width, m_height);
        return;
    }
    m_callbacks.mapRow(line);
}
