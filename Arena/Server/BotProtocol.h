#pragma once

#include <string>
#include <string_view>

#include "Engine/GameState.h"

namespace Arena {

/// Sent to every connected bot between rounds.
inline constexpr std::string_view kEndOfRoundMessage = "ENDOFROUND\n";

/// The answer that ends a bot's turn without an action.
inline constexpr std::string_view kPassCommand = "WAIT";

/// Chat text is cut to this many printable characters.
inline constexpr std::size_t kMaxChatLength = 200;

/// Player names are cut to this many printable characters.
inline constexpr std::size_t kMaxNameLength = 32;

/// The message player `playerId` gets at the start of a tick: its map size, its
/// own position, the other alive players, every bomb and the map rows, one line
/// each. `playerId` must be a player of `state`.
std::string FormatTickMessage(const GameState& state, int playerId);

/// What one line from a client asks for.
struct ClientLine {
    enum class Kind {
        NAME,    ///< "NAME <name>"; `text` is the sanitised name (may be empty)
        ACTION,  ///< one of the five action words; `action` says which
        PASS,    ///< "WAIT": an answer that asks for no action this tick
        SAY,     ///< "SAY <text>"; `text` is the sanitised chat
        OTHER,   ///< anything else: counted and ignored
    };
    Kind kind = Kind::OTHER;
    Action action = Action::NONE;
    std::string text;
};

/// Reads one line as received, without its line feed. A carriage return at its
/// end is ignored, so clients that end lines with CR LF are understood.
ClientLine ParseClientLine(std::string_view line);

/// Keeps only printable ASCII characters (space to '~') and cuts the result to
/// kMaxChatLength, so chat can be shown and stored as plain text.
std::string SanitiseChat(std::string_view text);

/// Printable ASCII only, surrounding spaces removed, cut to kMaxNameLength.
std::string SanitiseName(std::string_view text);

}  // namespace Arena
