#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <Marten/Event.h>

#include "GameManager.h"
#include "World/MapChangedEvent.h"

namespace world_test {

using Grid = std::vector<std::vector<char>>;

/// Hands text to the game manager the way the network manager does: in a
/// buffer one byte longer than the text.
inline void Feed(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\x7f');
    GameManager::GetInstance().OnReceive(buffer.data(), static_cast<int>(text.size()));
}

/// A complete map message as a server sends it.
struct Message {
    int width = 0;
    int height = 0;
    int ownX = 0;
    int ownY = 0;
    std::vector<std::string> players;  // "id x,y"
    std::vector<std::string> bombs;    // "x,y timer"
    std::vector<std::string> rows;

    std::string Text() const {
        std::string text = "HEIGHT " + std::to_string(height) + "\nWIDTH " + std::to_string(width) + "\nX " +
                           std::to_string(ownX) + "\nY " + std::to_string(ownY) + "\nPLAYERS\n";
        for (const std::string& player : players) {
            text += player + "\n";
        }
        text += "ENDPLAYERS\nBOMBS\n";
        for (const std::string& bomb : bombs) {
            text += bomb + "\n";
        }
        text += "ENDBOMBS\nMAP\n";
        for (const std::string& row : rows) {
            text += row + "\n";
        }
        return text + "ENDMAP\n";
    }
};

/// Message with the size taken from its rows.
inline Message MakeMessage(std::vector<std::string> rows, int ownX = 0, int ownY = 0) {
    Message message;
    message.height = static_cast<int>(rows.size());
    message.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    message.ownX = ownX;
    message.ownY = ownY;
    message.rows = std::move(rows);
    return message;
}

/// grid[x][y] from rows of equal length, row 0 first.
inline Grid GridFromRows(const std::vector<std::string>& rows) {
    Grid grid(rows.empty() ? 0 : rows.front().size(), std::vector<char>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            grid[x][y] = rows[y][x];
        }
    }
    return grid;
}

/// Counts "mapChanged" events while it lives and lets a test look at the
/// game at each one.
class MapChangedCounter {
public:
    explicit MapChangedCounter(std::function<void(const MapChangedEvent&)> onEvent = {})
        : m_onEvent(std::move(onEvent)) {
        GameManager::GetInstance().GetEventManager().AddEventListener("mapChanged", Callback(), this);
    }
    ~MapChangedCounter() {
        GameManager::GetInstance().GetEventManager().RemoveEventListener("mapChanged", Callback(), this);
    }
    MapChangedCounter(const MapChangedCounter&) = delete;
    MapChangedCounter& operator=(const MapChangedCounter&) = delete;

    int Count() const { return m_count; }
    void Reset() { m_count = 0; }

private:
    Marten::EventCallback Callback() { return std::bind(&MapChangedCounter::OnEvent, this, std::placeholders::_1); }
    void OnEvent(const Marten::Event* event) {
        ++m_count;
        const auto* changed = dynamic_cast<const MapChangedEvent*>(event);
        if (changed != nullptr && m_onEvent) {
            m_onEvent(*changed);
        }
    }

    std::function<void(const MapChangedEvent&)> m_onEvent;
    int m_count = 0;
};

/// Collects what is printed on std::cout (the bot's log) while it lives.
class LogCapture {
public:
    LogCapture() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
    ~LogCapture() { std::cout.rdbuf(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_previous;
};

}  // namespace world_test
