/*
 * Turns a player's view of the game state into the text message a bot reads each tick, and turns
 * each line a bot sends back into a ClientLine. Parsing tries the action words first, then WAIT,
 * then the commands that carry text. That text passes through the sanitising functions, which
 * share one filter for printable ASCII. Nothing here keeps state between calls.
 */
#include "Server/BotProtocol.h"

#include <optional>

namespace Arena {

namespace {

bool IsPrintable(char character) {
    // Bytes above 127 fail whether char is signed (negative, so below the space) or unsigned
    // (above '~'), so UTF-8 letters are dropped byte by byte.
    return character >= ' ' && character <= '~';
}

std::string KeepPrintable(std::string_view text, std::size_t limit) {
    std::string kept;
    for (const char character : text) {
        // The limit counts kept characters, so dropped bytes do not use it up.
        if (kept.size() == limit) {
            break;
        }
        if (IsPrintable(character)) {
            kept.push_back(character);
        }
    }
    return kept;
}

/// The text after a command word: empty for the bare word, std::nullopt when
/// the line is not this command at all (e.g. "NAMES").
std::optional<std::string_view> Argument(std::string_view line, std::string_view word) {
    if (!line.starts_with(word)) {
        return std::nullopt;
    }
    line.remove_prefix(word.size());
    if (line.empty()) {
        return line;
    }
    if (line.front() != ' ') {
        return std::nullopt;
    }
    // Only one separating space goes: "SAY  hi" yields " hi". The result is a view into the
    // caller's line.
    line.remove_prefix(1);
    return line;
}

void AppendPosition(std::string& out, Position position) {
    out += std::to_string(position.x);
    out += ',';
    out += std::to_string(position.y);
}

}  // namespace

std::string FormatTickMessage(const GameState& state, int playerId) {
    // Ids start at 1 and index the players in order; at() throws for an id outside the list,
    // including 0.
    const PlayerState& self = state.players.at(static_cast<std::size_t>(playerId - 1));
    std::string message;
    // An estimate to avoid regrowth, with one line feed per map row: 13 by 11 with 2 bombs
    // reserves 14 * 11 + 128 + 32 = 314 bytes.
    message.reserve(static_cast<std::size_t>((state.width + 1) * state.height) + 128 + 16 * state.bombs.size());
    message += "HEIGHT " + std::to_string(state.height) + "\n";
    message += "WIDTH " + std::to_string(state.width) + "\n";
    message += "X " + std::to_string(self.position.x) + "\n";
    message += "Y " + std::to_string(self.position.y) + "\n";
    message += "PLAYERS\n";
    for (const PlayerState& other : state.players) {
        if (other.alive && other.id != playerId) {
            message += std::to_string(other.id) + ' ';
            AppendPosition(message, other.position);
            message += '\n';
        }
    }
    message += "ENDPLAYERS\nBOMBS\n";
    for (const Bomb& bomb : state.bombs) {
        AppendPosition(message, bomb.position);
        message += ' ' + std::to_string(bomb.timer) + '\n';
    }
    message += "ENDBOMBS\nMAP\n";
    for (int y = 0; y < state.height; ++y) {
        // Tiles are stored row by row without separators: at width 13, row 2 starts at offset 26.
        message.append(state.tiles, static_cast<std::size_t>(y * state.width), static_cast<std::size_t>(state.width));
        message += '\n';
    }
    message += "ENDMAP\n";
    return message;
}

ClientLine ParseClientLine(std::string_view line) {
    // Must come before the comparisons, or "WAIT\r" would not equal the pass command.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    ClientLine parsed;
    if (const std::optional<Action> action = ParseAction(std::string(line))) {
        parsed.kind = ClientLine::Kind::ACTION;
        parsed.action = *action;
    } else if (line == kPassCommand) {
        parsed.kind = ClientLine::Kind::PASS;
    } else if (const std::optional<std::string_view> name = Argument(line, "NAME")) {
        parsed.kind = ClientLine::Kind::NAME;
        parsed.text = SanitiseName(*name);
    } else if (const std::optional<std::string_view> chat = Argument(line, "SAY")) {
        parsed.kind = ClientLine::Kind::SAY;
        parsed.text = SanitiseChat(*chat);
    }
    return parsed;
}

std::string SanitiseChat(std::string_view text) {
    return KeepPrintable(text, kMaxChatLength);
}

std::string SanitiseName(std::string_view text) {
    // Filtering without a limit comes before trimming, so "\t bob" first becomes " bob", then
    // "bob", and leading spaces do not count towards the length.
    std::string name = KeepPrintable(text, std::string::npos);
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.size() > kMaxNameLength) {
        name.resize(kMaxNameLength);
    }
    return name;
}

}  // namespace Arena
