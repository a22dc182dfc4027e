/*
 * Turns replay lines, handed over one at a time as parsed JSON, into the recorded state of the
 * match. Read checks a line's place in the sequence and passes it on: the header sets the version
 * and rules, a round line starts a new m_state, and tick lines either replace the board (version
 * 1) or change it (later versions). m_version, m_inRound, m_finished and m_roundsDone track the
 * place in the sequence. A board is changed while its line is being read, so a throw can leave
 * m_state half updated.
 */
#include "Record/ReplayReader.h"

#include "Engine/RuleKnobs.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace Arena {

namespace {

using Json = nlohmann::json;

// Bounds the file content quoted in an error message: text over 160 bytes is cut there and ends in
// "...".
std::string Shorten(const std::string& text) {
    constexpr std::size_t kLongest = 160;
    return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
}

// Numbers from the file are checked before use: a float or an integer out of
// range must not reach a conversion.
int Int(const Json& value) {
    // nlohmann::json keeps unsigned and signed integers as separate types, so each is compared in
    // its own 64-bit type before the cast. 3000000000 is unsigned but above the int maximum, so it
    // falls through to the throw, and so does 1.0, which is a float.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<int>::max()) {
        return static_cast<int>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer() && !value.is_number_unsigned() &&
        value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
        value.get<std::int64_t>() <= std::numeric_limits<int>::max()) {
        return static_cast<int>(value.get<std::int64_t>());
    }
    throw ReplayFormatError("expected a whole number, found " + Shorten(value.dump()));
}

// A seed may use the whole unsigned 64-bit range, which Int would refuse. Negative numbers and
// floats are not stored as unsigned, so they throw.
std::uint64_t Seed(const Json& value) {
    if (!value.is_number_unsigned()) {
        throw ReplayFormatError("expected a seed, found " + Shorten(value.dump()));
    }
    return value.get<std::uint64_t>();
}

Position TileOf(const Json& x, const Json& y) {
    return {Int(x), Int(y)};
}

// A missing key throws nlohmann's own exception from at(), a value that is not a list a
// ReplayFormatError. The reference returned points into `line`.
const Json& Array(const Json& line, const char* key) {
    const Json& value = line.at(key);
    if (!value.is_array()) {
        throw ReplayFormatError(std::string("\"") + key + "\" is not a list");
    }
    return value;
}

// A field a compact tick line leaves out when it is empty.
const Json& OptionalArray(const Json& line, const char* key) {
    // Static, because the function returns a reference that must outlive the call.
    static const Json kEmpty = Json::array();
    return line.contains(key) ? Array(line, key) : kEmpty;
}

// For entries whose values are told apart by position alone: a blast is [x, y], so size 2, while a
// moved player is [id, x, y] and a tile [x, y, character], so size 3.
const Json& Entry(const Json& entry, std::size_t size) {
    if (!entry.is_array() || entry.size() != size) {
        throw ReplayFormatError("expected a list of " + std::to_string(size) + " values, found " +
                                Shorten(entry.dump()));
    }
    return entry;
}

// ReadCompactTick refuses a key outside this list. A field added to the tick line has to be added
// here too, or replays holding it cannot be read.
constexpr std::string_view kCompactTickFields[] = {"actions", "chat", "moved", "tiles", "blasts", "deaths", "bombs"};

}  // namespace

ReplayReader::LineType ReplayReader::Read(const Json& line) {
    if (!line.is_object()) {
        throw ReplayFormatError("a line is not a JSON object");
    }
    if (m_finished) {
        throw ReplayFormatError("a line follows the end line");
    }
    // Tick lines of a compact replay, the bulk of it, carry no type.
    const bool compactTick = m_version >= 2 && !line.contains("type");
    // m_version is still 0 at the first line, so compactTick is false there and a first line
    // without a type makes at() throw.
    const std::string type = compactTick ? "tick" : line.at("type").get<std::string>();
    if (type == "tick" && m_version >= 2 && !compactTick) {
        throw ReplayFormatError("a tick line with a type in a version " + std::to_string(m_version) + " replay");
    }
    // m_version doubles as the mark that a header has been read. Once it is set, a second header
    // matches none of the types below and ends in the unknown type error.
    if (m_version == 0) {
        if (type != "header") {
            throw ReplayFormatError("the first line is not the header");
        }
        ReadHeader(line);
        return LineType::HEADER;
    }
    if (type == "round") {
        ReadRound(line);
        return LineType::ROUND;
    }
    if (type == "tick") {
        ReadTick(line);
        return LineType::TICK;
    }
    if (type == "roundEnd") {
        ReadRoundEnd(line);
        return LineType::ROUND_END;
    }
    if (type == "end") {
        // Only an open round stops the end line; the number of rounds done is not compared with
        // the header's here.
        if (m_inRound) {
            throw ReplayFormatError("the end line comes inside round " + std::to_string(m_state.round));
        }
        m_results = line.contains("results") ? line.at("results") : Json();
        m_finished = true;
        return LineType::END;
    }
    throw ReplayFormatError("unknown line type \"" + Shorten(type) + "\"");
}

// Fills a local header and stores it together with the version at the very end, so a header that
// throws leaves HasHeader false.
void ReplayReader::ReadHeader(const Json& line) {
    const Json& version = line.at("version");
    // The range is tested on 64 bits, before Int narrows the version below. An unsigned value too
    // big for int64_t turns negative in get and fails the lower bound.
    if (!version.is_number_integer() || version.get<std::int64_t>() < kOldestReplayVersion ||
        version.get<std::int64_t>() > kReplayVersion) {
        throw ReplayFormatError("unsupported replay version " + Shorten(version.dump()));
    }
    ReplayHeader header;
    header.seed = Seed(line.at("seed"));
    const Json& rules = line.at("rules");
    // Each knob pairs a member of Rules with its key in the file, so a new knob in the table is
    // read without a change here. The key is required, though: a replay written before that knob
    // existed would throw.
    for (const RuleKnob& knob : RuleKnobsInDeclaredOrder()) {
        header.rules.*knob.member = Int(rules.at(knob.replayKey));
    }
    // The action order has no field of its own but follows from the version: 1 and 2 give BY_ID, 3
    // gives SIMULTANEOUS. It is set before ValidateRules sees the rules.
    header.rules.actionOrder =
        version.get<std::int64_t>() <= kLastReplayVersionById ? ActionOrder::BY_ID : ActionOrder::SIMULTANEOUS;
    std::string reason = ValidateRules(header.rules);
    if (!reason.empty()) {
        throw ReplayFormatError("header rules: " + reason);
    }
    header.width = Int(rules.at("width"));
    header.height = Int(rules.at("height"));
    header.blocks = rules.at("blocks").get<double>();
    const Json& mapFile = rules.at("mapFile");
    if (!mapFile.is_null()) {
        header.mapFile = mapFile.get<std::string>();
    }
    // Unlike the rules above, tickMs and rounds may be missing, and then the defaults of
    // ReplayHeader stay.
    header.tickMs = rules.contains("tickMs") ? Int(rules.at("tickMs")) : header.tickMs;
    header.rounds = rules.contains("rounds") ? Int(rules.at("rounds")) : header.rounds;
    const Json& players = Array(line, "players");
    if (players.size() < kMinPlayers || players.size() > kMaxPlayers) {
        throw ReplayFormatError("the header needs 2 to 4 players");
    }
    // An id must be its index plus one, because later code finds a player at id - 1. A missing
    // name or spec is read as an empty string.
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (Int(players[i].at("id")) != static_cast<int>(i) + 1) {
            throw ReplayFormatError("header player ids must run from 1 in order");
        }
        header.players.push_back({static_cast<int>(i) + 1, players[i].value("name", std::string()),
                                  players[i].value("spec", std::string())});
    }
    m_header = std::move(header);
    m_version = Int(version);
}

void ReplayReader::ReadRound(const Json& line) {
    if (m_inRound) {
        throw ReplayFormatError("round " + std::to_string(m_state.round) + " has no round end");
    }
    const int round = Int(line.at("round"));
    // Rounds count from 0 and m_roundsDone grows only at a round end, so it is also the number the
    // next round must have: with rounds 0 and 1 done, it is 2.
    if (round != m_roundsDone) {
        throw ReplayFormatError("expected round " + std::to_string(m_roundsDone) + ", found round " +
                                std::to_string(round));
    }
    m_roundSeed = Seed(line.at("seed"));
    // A fresh state drops the board, bombs and tick number of the round before. ReadTick numbers
    // the new round's ticks onward from it.
    m_state = GameState();
    m_state.round = round;
    ReadMap(line.at("map"));
    const Json& players = line.at("players");
    if (!players.is_array() || players.size() != m_header.players.size()) {
        throw ReplayFormatError("round " + std::to_string(round) + " does not list every player");
    }
    ReadPlayers(players);
    // Otherwise LastTick would still give the last tick of the previous round.
    m_tick = RecordedTick();
    m_inRound = true;
}

// Reads the fields that both tick forms share, then leaves the actions and the board to the reader
// for the version.
void ReplayReader::ReadTick(const Json& line) {
    if (!m_inRound) {
        throw ReplayFormatError("a tick line outside a round");
    }
    // Compared as JSON values, so a string in this place counts as another round instead of
    // raising a type error.
    if (line.contains("round") && line.at("round") != Json(m_state.round)) {
        throw ReplayFormatError("a tick of round " + Shorten(line.at("round").dump()) + " inside round " +
                                std::to_string(m_state.round));
    }
    // Compact tick lines are numbered by their place in the round.
    const int tick = m_version >= 2 ? m_state.tick + 1 : Int(line.at("tick"));
    // Only version 1 can fail here, since a compact tick takes its number from the state: after
    // tick 4, a version 1 line must say 5.
    if (tick != m_state.tick + 1) {
        const std::string where =
            m_state.tick == 0 ? "round " + std::to_string(m_state.round) + " start"
                              : "round " + std::to_string(m_state.round) + " tick " + std::to_string(m_state.tick);
        throw ReplayFormatError(where + " is followed by tick " + std::to_string(tick));
    }
    RecordedTick recorded;
    recorded.tick = tick;
    for (const Json& entry : OptionalArray(line, "chat")) {
        recorded.chat.push_back({PlayerId(entry.at("id")), entry.at("text").get<std::string>()});
    }
    for (const Json& entry : OptionalArray(line, "blasts")) {
        recorded.blasts.push_back(TileOf(Entry(entry, 2)[0], entry[1]));
    }
    for (const Json& entry : OptionalArray(line, "deaths")) {
        const Json& by = entry.at("by");
        recorded.deaths.push_back({PlayerId(entry.at("id")), by.is_null() ? std::nullopt : std::optional(Int(by))});
    }
    // Has to be in place before either reader below runs: both append the actions to m_tick, and
    // the compact one also takes the deaths and blasts from it.
    m_tick = std::move(recorded);
    if (m_version == 1) {
        ReadFullTick(line);
    } else {
        ReadCompactTick(line);
    }
    m_state.tick = tick;
}

// A version 1 tick repeats the whole board, so the map, players and bombs are replaced. The deaths
// need no applying, as the player list has its own alive flags.
void ReplayReader::ReadFullTick(const Json& line) {
    for (const Json& entry : Array(line, "actions")) {
        const int id = Int(entry.at("id"));
        std::optional<Action> action = ParseAction(entry.at("action").get<std::string>());
        if (id < 1 || id > static_cast<int>(m_header.players.size()) || !action) {
            throw ReplayFormatError("unknown action entry " + Shorten(entry.dump()));
        }
        m_tick.actions.push_back({id, *action, std::nullopt});
    }
    ReadMap(line.at("map"));
    ReadPlayers(Array(line, "players"));
    m_state.bombs.clear();
    for (const Json& entry : Array(line, "bombs")) {
        m_state.bombs.push_back({TileOf(entry.at("x"), entry.at("y")), Int(entry.at("timer")), Int(entry.at("owner"))});
    }
}

// Applies the line's changes to the board of the tick before. The bombs come last, because
// AdvanceBombs lays a new bomb where its player stands after the tick.
void ReplayReader::ReadCompactTick(const Json& line) {
    for (const auto& [key, value] : line.items()) {
        if (std::find(std::begin(kCompactTickFields), std::end(kCompactTickFields), key) ==
            std::end(kCompactTickFields)) {
            throw ReplayFormatError("unknown field \"" + Shorten(key) + "\" in a tick line");
        }
    }
    const std::string letters = line.contains("actions") ? line.at("actions").get<std::string>() : std::string();
    // The letter at index i belongs to player i + 1, and a string shorter than the player list is
    // allowed. In a match of three, "-U" means that player 2 went up and the other two did
    // nothing.
    if (letters.size() > m_header.players.size()) {
        throw ReplayFormatError("actions \"" + Shorten(letters) + "\" name more players than the match has");
    }
    std::vector<AppliedAction> applied;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (letters[i] == '-') {
            continue;
        }
        const std::optional<LetteredAction> known = ActionOfLetter(letters[i]);
        if (!known) {
            throw ReplayFormatError("unknown action letter in \"" + Shorten(letters) + "\"");
        }
        const int id = static_cast<int>(i) + 1;
        m_tick.actions.push_back({id, known->action, known->valid});
        applied.push_back({id, known->action, known->valid});
    }
    for (const Json& entry : OptionalArray(line, "moved")) {
        const int id = PlayerId(Entry(entry, 3)[0]);
        m_state.players[static_cast<std::size_t>(id - 1)].position = TileOf(entry[1], entry[2]);
    }
    for (const Json& entry : OptionalArray(line, "tiles")) {
        const Position tile = TileOf(Entry(entry, 3)[0], entry[1]);
        const std::string character = entry[2].get<std::string>();
        if (!m_state.Inside(tile) || character.size() != 1 ||
            (character[0] != kWall && character[0] != kBlock && character[0] != kFloor)) {
            throw ReplayFormatError("tile entry " + Shorten(entry.dump()) + " is not a tile of the map");
        }
        // Tiles lie row by row in one string: on a map 13 wide, tile (2, 3) is at 3 * 13 + 2 = 41.
        // Inside has to pass first, as a negative coordinate would become a huge index.
        m_state.tiles[static_cast<std::size_t>(tile.y) * static_cast<std::size_t>(m_state.width) +
                      static_cast<std::size_t>(tile.x)] = character[0];
    }
    // A compact line has no alive flags, so a death entry is what clears one, and it stays cleared
    // until the next round line. ReadTick has already checked the ids with PlayerId.
    for (const Death& death : m_tick.deaths) {
        m_state.players[static_cast<std::size_t>(death.id - 1)].alive = false;
    }
    // A bombs field replaces the list even when it is empty, which means that no bomb is left.
    // Only a missing field has the bombs worked out from the actions and blasts.
    if (line.contains("bombs")) {
        m_state.bombs.clear();
        for (const Json& entry : Array(line, "bombs")) {
            m_state.bombs.push_back(
                {TileOf(entry.at("x"), entry.at("y")), Int(entry.at("timer")), PlayerId(entry.at("owner"))});
        }
    } else {
        AdvanceBombs(m_state.bombs, applied, m_state.players, m_tick.blasts, m_header.rules.bombTimer);
    }
}

// Closes the round but leaves m_state alone, so State still gives the final board until the next
// round line. The tick count and winner are kept as recorded, without comparing them with the
// state.
void ReplayReader::ReadRoundEnd(const Json& line) {
    if (!m_inRound || line.at("round") != Json(m_state.round)) {
        throw ReplayFormatError("a round end without its round");
    }
    RecordedRoundEnd end;
    end.round = m_state.round;
    end.ticks = Int(line.at("ticks"));
    const Json& winner = line.at("winner");
    if (!winner.is_null()) {
        end.winner = Int(winner);
    }
    m_roundEnd = end;
    m_inRound = false;
    ++m_roundsDone;
}

// Joins the rows into the flat tile string, with the first row setting the width: three rows of
// "###" give width 3, height 3 and 9 tiles. The map in m_state is replaced only after every row
// has passed.
void ReplayReader::ReadMap(const Json& rows) {
    if (!rows.is_array() || rows.empty() || !rows[0].is_string()) {
        throw ReplayFormatError("a map is not a list of rows");
    }
    const std::size_t width = rows[0].get_ref<const std::string&>().size();
    // Bounds both sides before the reserve below multiplies them.
    if (width == 0 || width > static_cast<std::size_t>(kMaxMapSide) || rows.size() > kMaxMapSide) {
        throw ReplayFormatError("a map's size is out of range");
    }
    std::string tiles;
    tiles.reserve(width * rows.size());
    for (const Json& row : rows) {
        if (!row.is_string() || row.get_ref<const std::string&>().size() != width) {
            throw ReplayFormatError("a map's rows differ in length");
        }
        tiles += row.get_ref<const std::string&>();
    }
    m_state.width = static_cast<int>(width);
    m_state.height = static_cast<int>(rows.size());
    m_state.tiles = std::move(tiles);
}

// The list must be complete and in id order, because m_state.players is looked up by id - 1. It is
// built aside, so a bad entry leaves the earlier players in place.
void ReplayReader::ReadPlayers(const Json& players) {
    if (players.size() != m_header.players.size()) {
        throw ReplayFormatError("a player list does not list every player");
    }
    std::vector<PlayerState> read;
    for (std::size_t i = 0; i < players.size(); ++i) {
        PlayerState player;
        player.id = Int(players[i].at("id"));
        if (player.id != static_cast<int>(i) + 1) {
            throw ReplayFormatError("players must be listed by id from 1");
        }
        player.position = TileOf(players[i].at("x"), players[i].at("y"));
        player.alive = players[i].at("alive").get<bool>();
        read.push_back(player);
    }
    m_state.players = std::move(read);
}

// Gives an id whose id - 1 is an index into the player list; with two players, 0 and 3 both throw.
int ReplayReader::PlayerId(const Json& value) const {
    const int id = Int(value);
    if (id < 1 || id > static_cast<int>(m_header.players.size())) {
        throw ReplayFormatError("no player has id " + std::to_string(id));
    }
    return id;
}

}  // namespace Arena
