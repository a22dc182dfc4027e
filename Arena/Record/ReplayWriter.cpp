/*
 * Writes a match to a file as one JSON object per line: the header, then each round's start, ticks
 * and end, and finally the results. Lines are put together in m_text and leave through WriteText,
 * which flushes each one. A tick line holds only changes, so the writer keeps the players and
 * bombs of the tick before to compare with. WriteHeader has to come before the ticks, as it stores
 * the bomb timer they need. A failed write closes the file, and later writes return false until it
 * is opened again.
 */
#include "Record/ReplayWriter.h"

#include "Engine/RuleKnobs.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace Arena {

namespace {

nlohmann::ordered_json OptionalId(std::optional<int> id) {
    return id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ReplayWriter::~ReplayWriter() {
    Close();
}

bool ReplayWriter::Open(const FolderHandle& folder, const std::string& name) {
    Close();
    m_error.clear();
    FileDescriptor file = folder.OpenForWriting(name, FolderHandle::WriteMode::REPLACE, m_error);
    // When the file cannot be opened, && stops before the second Open, which would clear the
    // message in m_error.
    return file && Open(std::move(file), (folder.Path() / name).string());
}

bool ReplayWriter::Open(FileDescriptor file, std::string name) {
    Close();
    m_error.clear();
    m_name = std::move(name);
    m_file = fdopen(file.Get(), "w");
    if (m_file == nullptr) {
        m_error = "cannot write " + m_name + ": " + std::strerror(errno);
        return false;
    }
    // The stream now owns the descriptor and fclose will close it, so `file` has to let go. When
    // fdopen fails, `file` still owns it.
    file.Release();
    return true;
}

void ReplayWriter::Close() {
    if (m_file != nullptr) {
        // fclose can fail on data not yet written, so its result counts. An earlier error is kept,
        // being closer to the cause.
        if (std::fclose(m_file) != 0 && m_error.empty()) {
            m_error = "cannot write " + m_name + ": " + std::strerror(errno);
        }
        m_file = nullptr;
    }
}

bool ReplayWriter::WriteLine(const nlohmann::ordered_json& line) {
    // Bad UTF-8, say in a player's name, becomes the replacement character, where the default
    // handler would throw. The indent of -1 keeps the object on one line.
    m_text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return WriteText();
}

bool ReplayWriter::WriteText() {
    if (m_file == nullptr) {
        // After a failed write the file is closed too, and the message of that failure must not be
        // overwritten.
        if (m_error.empty()) {
            m_error = "the replay is not open";
        }
        return false;
    }
    m_text += '\n';
    // With the flush, an error such as a full disk shows up at the line it hits and not only in
    // Close.
    if (std::fwrite(m_text.data(), 1, m_text.size(), m_file) != m_text.size() || std::fflush(m_file) != 0) {
        // Built before fclose, which may change errno.
        m_error = "cannot write " + m_name + ": " + std::strerror(errno);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

nlohmann::ordered_json ReplayWriter::HeaderJson(const ReplayHeader& header) {
    nlohmann::ordered_json players = nlohmann::ordered_json::array();
    for (const ReplayPlayer& player : header.players) {
        players.push_back({{"id", player.id}, {"name", player.name}, {"spec", player.spec}});
    }
    // ReadHeader requires these four keys and those of the knobs added below, so a key renamed on
    // one side only makes new replays unreadable.
    nlohmann::ordered_json rules = {
        {"width", header.width},
        {"height", header.height},
        {"blocks", header.blocks},
        {"mapFile", header.mapFile ? nlohmann::ordered_json(*header.mapFile) : nlohmann::ordered_json(nullptr)},
    };
    for (const RuleKnob& knob : RuleKnobsInDeclaredOrder()) {
        rules[knob.replayKey] = header.rules.*knob.member;
    }
    rules["tickMs"] = header.tickMs;
    rules["rounds"] = header.rounds;
    // The version says which rule the match was played under, so that a check
    // replays it under the same one.
    const int version = header.rules.actionOrder == ActionOrder::BY_ID ? kLastReplayVersionById : kReplayVersion;
    // A BY_ID match goes out as version 2, never 1, because WriteTick writes compact tick lines.
    return {{"type", "header"}, {"version", version}, {"seed", header.seed}, {"rules", rules}, {"players", players}};
}

nlohmann::ordered_json ReplayWriter::RoundEndJson(int round, int ticks, std::optional<int> winner) {
    return {{"type", "roundEnd"}, {"round", round}, {"ticks", ticks}, {"winner", OptionalId(winner)}};
}

bool ReplayWriter::WriteHeader(const ReplayHeader& header) {
    m_bombTimer = header.rules.bombTimer;
    return WriteLine(HeaderJson(header));
}

// Round and tick lines are written as the match plays, so they are put
// together by hand rather than through a JSON tree.
bool ReplayWriter::WriteRoundStart(std::uint64_t roundSeed, const GameState& state) {
    // The first tick is compared with these; without them it would be compared with the end of the
    // round before.
    m_players = state.players;
    m_bombs = state.bombs;
    m_text.clear();
    m_text += "{\"type\":\"round\",\"round\":";
    AppendNumber(state.round);
    m_text += ",\"seed\":";
    // AppendNumber takes a signed value and cannot hold the upper half of the seed's range, so the
    // seed is converted here. The largest one has 20 digits, which fit.
    char digits[24];
    const std::to_chars_result seed = std::to_chars(std::begin(digits), std::end(digits), roundSeed);
    m_text.append(digits, static_cast<std::size_t>(seed.ptr - digits));
    m_text += ",\"map\":[";
    // Cuts the flat tile string back into the rows that ReadMap joins: at width 13, row 2 starts
    // at offset 26.
    for (int y = 0; y < state.height; ++y) {
        m_text += y == 0 ? "\"" : ",\"";
        // Tiles are only walls, blocks and floor: nothing to escape.
        m_text.append(state.tiles, static_cast<std::size_t>(y) * static_cast<std::size_t>(state.width),
                      static_cast<std::size_t>(state.width));
        m_text += '"';
    }
    m_text += "],\"players\":[";
    for (std::size_t i = 0; i < state.players.size(); ++i) {
        const PlayerState& player = state.players[i];
        m_text += i == 0 ? "{\"id\":" : ",{\"id\":";
        AppendNumber(player.id);
        m_text += ",\"x\":";
        AppendNumber(player.position.x);
        m_text += ",\"y\":";
        AppendNumber(player.position.y);
        m_text += player.alive ? ",\"alive\":true}" : ",\"alive\":false}";
    }
    m_text += "]}";
    return WriteText();
}

// Needs one call for each tick, in order: the reader numbers compact ticks by counting lines, and
// each line builds on the one before. A tick without changes is therefore still written, as "{}".
bool ReplayWriter::WriteTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) {
    m_text.clear();
    // Every field is appended after a comma; the first one's goes again below.
    m_text += '{';
    std::string letters(state.players.size(), '-');
    for (const AppliedAction& action : events.actions) {
        if (action.id >= 1 && action.id <= static_cast<int>(letters.size())) {
            letters[static_cast<std::size_t>(action.id - 1)] = ActionLetter(action.action, action.valid);
        }
    }
    // The reader takes missing letters as no action, so "-U--" shrinks to "-U". When there are
    // only dashes the search gives npos, npos + 1 is 0, and the whole string goes.
    letters.erase(letters.find_last_not_of('-') + 1);
    if (!letters.empty()) {
        m_text += ",\"actions\":\"";
        m_text += letters;
        m_text += '"';
    }
    if (!chat.empty()) {
        m_text += ",\"chat\":[";
        for (std::size_t i = 0; i < chat.size(); ++i) {
            m_text += i == 0 ? "{\"id\":" : ",{\"id\":";
            AppendNumber(chat[i].id);
            m_text += ",\"text\":";
            // Chat is free text, so it goes through the JSON library, which adds the quotes,
            // escapes what needs it and replaces bad UTF-8.
            m_text += nlohmann::json(chat[i].text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            m_text += '}';
        }
        m_text += ']';
    }
    AppendTickChanges(state, events);
    // Index 1 holds the comma in front of the first field. A line without fields is just "{" and
    // has no comma to remove.
    if (m_text.size() > 1) {
        m_text.erase(1, 1);
    }
    m_text += '}';
    return WriteText();
}

void ReplayWriter::AppendTickChanges(const GameState& state, const TickEvents& events) {
    // When no round start has set a list of this size, default players stand in, so that index i
    // exists in both lists.
    if (m_players.size() != state.players.size()) {
        m_players.assign(state.players.size(), PlayerState{});
    }
    bool moved = false;
    for (std::size_t i = 0; i < state.players.size(); ++i) {
        if (state.players[i].position != m_players[i].position) {
            m_text += moved ? ",[" : ",\"moved\":[[";
            moved = true;
            AppendNumber(state.players[i].id);
            m_text += ',';
            AppendNumber(state.players[i].position.x);
            m_text += ',';
            AppendNumber(state.players[i].position.y);
            m_text += ']';
        }
    }
    if (moved) {
        m_text += ']';
    }

    // The rules change tiles only by destroying blocks, which the events list,
    // so big maps cost nothing to compare.
    for (std::size_t i = 0; i < events.blocksDestroyed.size(); ++i) {
        const Position tile = events.blocksDestroyed[i].position;
        m_text += i == 0 ? ",\"tiles\":[[" : ",[";
        AppendNumber(tile.x);
        m_text += ',';
        AppendNumber(tile.y);
        m_text += ",\"";
        m_text += state.TileAt(tile);
        m_text += "\"]";
    }
    if (!events.blocksDestroyed.empty()) {
        m_text += ']';
    }

    if (!events.blasts.empty()) {
        m_text += ",\"blasts\":[";
        for (std::size_t i = 0; i < events.blasts.size(); ++i) {
            m_text += i == 0 ? "[" : ",[";
            AppendNumber(events.blasts[i].x);
            m_text += ',';
            AppendNumber(events.blasts[i].y);
            m_text += ']';
        }
        m_text += ']';
    }
    if (!events.deaths.empty()) {
        m_text += ",\"deaths\":[";
        for (std::size_t i = 0; i < events.deaths.size(); ++i) {
            m_text += i == 0 ? "{\"id\":" : ",{\"id\":";
            AppendNumber(events.deaths[i].id);
            m_text += ",\"by\":";
            if (events.deaths[i].by) {
                AppendNumber(*events.deaths[i].by);
            } else {
                m_text += "null";
            }
            m_text += '}';
        }
        m_text += ']';
    }

    // Bombs are left out whenever a reader can tell them from the actions and
    // the blasts, which the rules always allow; the list guards against a
    // rule the reader does not know.
    AdvanceBombs(m_bombs, events.actions, state.players, events.blasts, m_bombTimer);
    // m_bombs now holds what the reader will work out: a bomb with timer 5 has become 4. If the
    // real list differs, even in order alone, it is written and taken over, so both sides go on
    // from the same bombs.
    if (m_bombs != state.bombs) {
        AppendBombs(state.bombs);
        m_bombs = state.bombs;
    }
    // Replaced only now, because the moved list above needs the old positions.
    m_players = state.players;
}

// An empty list is written as [], since without the field the reader would work the bombs out
// itself.
void ReplayWriter::AppendBombs(const std::vector<Bomb>& bombs) {
    m_text += ",\"bombs\":[";
    for (std::size_t i = 0; i < bombs.size(); ++i) {
        m_text += i == 0 ? "{\"x\":" : ",{\"x\":";
        AppendNumber(bombs[i].position.x);
        m_text += ",\"y\":";
        AppendNumber(bombs[i].position.y);
        m_text += ",\"timer\":";
        AppendNumber(bombs[i].timer);
        m_text += ",\"owner\":";
        AppendNumber(bombs[i].owner);
        m_text += '}';
    }
    m_text += ']';
}

// to_chars adds no terminating zero, so the length comes from the pointer it returns: for -12 that
// is 3.
void ReplayWriter::AppendNumber(long long value) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(std::begin(digits), std::end(digits), value);
    m_text.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

bool ReplayWriter::WriteRoundEnd(int round, int ticks, std::optional<int> winner) {
    return WriteLine(RoundEndJson(round, ticks, winner));
}

bool ReplayWriter::WriteEnd(const nlohmann::json& results) {
    nlohmann::ordered_json line = {{"type", "end"}};
    // The results come as a plain json, a different type from the ordered line, so they are
    // carried over through their text.
    line["results"] =
        nlohmann::ordered_json::parse(results.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return WriteLine(line);
}

}  // namespace Arena
