/*
 * Replays a recorded match through the game engine and names the first place where the record and
 * the rules disagree. CheckReplay parses one JSON object per text line and passes it to a Checker,
 * whose reader rebuilds the recorded state while the engine steps a second state from the recorded
 * actions. Round and tick lines compare the two states, and the end line compares the recorded
 * results with a recount. The header has to come first, because it creates the engine and the
 * recount that later lines use. A line that settles nothing lets reading go on, and when the input
 * runs out the Checker decides between a match and a truncated replay.
 */
#include "Record/ReplayCheck.h"

#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayReader.h"
#include "Record/Results.h"
#include "Files/FileStream.h"
#include "Files/FolderHandle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Arena {

namespace {

using Json = nlohmann::json;
using Status = ReplayCheckResult::Status;

// Keeps quoted values from flooding a message. The limit counts bytes: 160 stay as they are, while
// 161 become the first 160 plus three dots.
std::string Shorten(const std::string& text) {
    constexpr std::size_t kLongest = 160;
    return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
}

// Tick 0 is the state before the first tick, so (2, 0) gives "round 2 start" and (2, 7) gives
// "round 2 tick 7".
std::string Where(int round, int tick) {
    return tick == 0 ? "round " + std::to_string(round) + " start"
                     : "round " + std::to_string(round) + " tick " + std::to_string(tick);
}

// The parts of a state and a tick as a person reads them in a report.
Json MapJson(const GameState& state) {
    return state.Rows();
}

// The fields listed here are the ones the comparison sees, so a further player field that should
// be checked must be added here. Arrays compare by position, which makes the order of the players
// count too.
Json PlayersJson(const GameState& state) {
    Json players = Json::array();
    for (const PlayerState& player : state.players) {
        players.push_back(
            {{"id", player.id}, {"x", player.position.x}, {"y", player.position.y}, {"alive", player.alive}});
    }
    return players;
}

// Order matters: the same bombs listed in another order count as a difference.
Json BombsJson(const std::vector<Bomb>& bombs) {
    Json list = Json::array();
    for (const Bomb& bomb : bombs) {
        list.push_back({{"x", bomb.position.x}, {"y", bomb.position.y}, {"timer", bomb.timer}, {"owner", bomb.owner}});
    }
    return list;
}

Json BlastsJson(const std::vector<Position>& blasts) {
    // Starting from an explicit array makes an empty list compare and print as [] instead of null.
    Json list = Json::array();
    for (Position tile : blasts) {
        // Two integers in braces become a JSON array, so tile (3, 5) is listed as [3,5].
        list.push_back({tile.x, tile.y});
    }
    return list;
}

Json DeathsJson(const std::vector<Death>& deaths) {
    Json list = Json::array();
    for (const Death& death : deaths) {
        // A death without an owner to blame is written as null, so it differs from one that names
        // a player. Both branches are wrapped in Json to give the conditional one type.
        list.push_back({{"id", death.id}, {"by", death.by ? Json(*death.by) : Json(nullptr)}});
    }
    return list;
}

// Plays the recorded match line by line against the rules.
class Checker {
public:
    // Returns a result once the check is decided; std::nullopt to read on.
    std::optional<ReplayCheckResult> Line(const Json& line) {
        // Read updates the reader first; the handlers then take the recorded side from it rather
        // than from the line itself.
        switch (m_reader.Read(line)) {
            case ReplayReader::LineType::HEADER:
                Header();
                return std::nullopt;
            case ReplayReader::LineType::ROUND:
                return Round();
            case ReplayReader::LineType::TICK:
                return Tick();
            case ReplayReader::LineType::ROUND_END:
                return RoundEnd();
            case ReplayReader::LineType::END:
                return End();
        }
        // A line type without a case above decides nothing.
        return std::nullopt;
    }

    // The verdict once the input has run out and no line has decided. Each comparison has passed
    // by then, so a finished reader means a match, and otherwise the message tells how far the
    // record got.
    ReplayCheckResult AtEnd() const {
        ReplayCheckResult result;
        if (m_reader.Finished()) {
            result.status = Status::MATCHES;
            result.message = "replay matches: " + std::to_string(m_reader.RoundsDone()) + " rounds, " +
                             std::to_string(m_ticksDone) + " ticks";
            return result;
        }
        result.status = Status::TRUNCATED;
        if (!m_reader.HasHeader()) {
            result.message = "replay is truncated: it has no header";
        } else if (m_reader.InRound()) {
            const GameState& state = m_reader.State();
            // Round and tick are filled in just for a replay that stops inside a round; the other
            // two cases have no such place to point at.
            result.round = state.round;
            result.tick = state.tick;
            result.message = "replay is truncated after " + Where(state.round, state.tick);
        } else {
            result.message = "replay is truncated after " + std::to_string(m_reader.RoundsDone()) + " rounds";
        }
        return result;
    }

private:
    // Sets up what the later handlers dereference without a check: the engine and the recount.
    // Faults are thrown as ReplayFormatError, which CheckReplay turns into an invalid replay, not
    // a differing one.
    void Header() {
        const ReplayHeader& header = m_reader.Header();
        if (header.mapFile) {
            MapLayout drawn;
            std::string error;
            if (!ParseMapText(*header.mapFile, drawn, error, static_cast<int>(header.players.size()))) {
                throw ReplayFormatError("header map: " + error);
            }
            // Once set, this map serves every round and Round generates none.
            m_drawnMap = drawn;
        } else {
            // Settings no map can have are the header's fault, not the first round's.
            try {
                // The map is thrown away; the call is made for the exception that impossible
                // settings raise.
                GenerateMap(header.width, header.height, header.blocks, header.seed);
            } catch (const std::invalid_argument& error) {
                throw ReplayFormatError(std::string("header map settings: ") + error.what());
            }
        }
        m_engine.emplace(header.rules);
        std::vector<PlayerResult> players;
        for (const ReplayPlayer& player : header.players) {
            PlayerResult result;
            result.id = player.id;
            result.name = player.name;
            result.spec = player.spec;
            players.push_back(std::move(result));
        }
        // The recount takes ids, names and specs from the header, which is why End blames the
        // header when the end line has other names.
        m_results.emplace(header.seed, header.rounds, std::move(players));
    }

    // Starts the engine's own state for the round, then compares the map, the seed and the players
    // in that order, so a wrong map is reported before its consequences.
    std::optional<ReplayCheckResult> Round() {
        const ReplayHeader& header = m_reader.Header();
        const GameState& recorded = m_reader.State();
        MapLayout map;
        if (m_drawnMap) {
            map = *m_drawnMap;
        } else {
            try {
                // Uses the seed of the round line, not the one derived from the header, so that a
                // wrong map and a wrong seed can be told apart below.
                map = GenerateMap(header.width, header.height, header.blocks, m_reader.RoundSeed());
            } catch (const std::invalid_argument& error) {
                throw ReplayFormatError(std::string("header map settings: ") + error.what());
            }
        }
        std::vector<bool> joined;
        for (const PlayerState& player : recorded.players) {
            // Who takes part is read from the recorded start: a player not alive there counts as
            // not joined.
            joined.push_back(player.alive);
        }
        m_state = m_engine->StartRound(map, recorded.round, joined);
        // Gives the vector its size, as Tick writes into it by index, and gives RoundEnd valid
        // flags even if the round has no tick.
        m_aliveBefore = joined;
        if (auto differs = CompareMap(recorded)) {
            return differs;
        }
        // The map vouches for the round's seed, so a seed that does not follow
        // from the match's is the header's fault.
        if (m_reader.RoundSeed() != RoundSeed(header.seed, recorded.round)) {
            return HeaderDiffers("seed " + std::to_string(header.seed) + " gives round " +
                                 std::to_string(recorded.round) + " the map seed " +
                                 std::to_string(RoundSeed(header.seed, recorded.round)) + ", the round line has " +
                                 std::to_string(m_reader.RoundSeed()));
        }
        return CompareField("players", PlayersJson(recorded), PlayersJson(m_state));
    }

    // Feeds one recorded tick to the engine and compares what comes out. The engine's state
    // carries over from tick to tick, so each tick is judged on the rules' own result of the ones
    // before.
    std::optional<ReplayCheckResult> Tick() {
        const GameState& recorded = m_reader.State();
        const RecordedTick& tick = m_reader.LastTick();
        // Has to come before Step: a tick recorded after the end is itself the difference, and
        // m_state still holds the last tick the rules allow.
        if (m_engine->IsRoundOver(m_state)) {
            return Differs(recorded.round, tick.tick,
                           "the round was over after tick " + std::to_string(m_state.tick) + ", the replay goes on");
        }
        TickInput input;
        // A player without a recorded action enters the tick with NONE.
        input.actions.assign(recorded.players.size(), Action::NONE);
        for (const RecordedAction& action : tick.actions) {
            // Ids start at 1 and slots at 0, so the action of player 3 goes to slot 2.
            input.actions[static_cast<std::size_t>(action.id - 1)] = action.action;
        }
        // Only a player that left dies without a bomb's owner to blame.
        for (const Death& death : tick.deaths) {
            if (!death.by) {
                input.leaving.push_back(death.id);
            }
        }
        // Must be copied before Step, which changes m_state in place. The recount needs to know
        // who was alive as the tick began, including those who die in it.
        for (std::size_t index = 0; index < m_state.players.size(); ++index) {
            m_aliveBefore[index] = m_state.players[index].alive;
        }
        const TickEvents events = m_engine->Step(m_state, input);
        ++m_ticksDone;
        CountTick(tick, input, events);
        // Blasts and deaths before players and bombs: a compact replay rebuilds
        // these from those, so a difference is named by its cause.
        if (auto differs = CompareMap(recorded)) {
            return differs;
        }
        if (auto differs = CompareField("blasts", BlastsJson(tick.blasts), BlastsJson(events.blasts))) {
            return differs;
        }
        if (auto differs = CompareField("deaths", DeathsJson(tick.deaths), DeathsJson(events.deaths))) {
            return differs;
        }
        if (auto differs = CompareField("players", PlayersJson(recorded), PlayersJson(m_state))) {
            return differs;
        }
        if (auto differs = CompareField("bombs", BombsJson(recorded.bombs), BombsJson(m_state.bombs))) {
            return differs;
        }
        return CompareActions(tick, events);
    }

    // Whether the rules accepted each action; only compact replays record it.
    std::optional<ReplayCheckResult> CompareActions(const RecordedTick& tick, const TickEvents& events) const {
        if (m_reader.Version() < 2) {
            return std::nullopt;
        }
        const std::size_t players = m_state.players.size();
        // One letter per player in id order, with '-' for no action. If players 1 and 3 of three
        // acted, the text is a letter, a dash and a letter.
        std::string recorded(players, '-');
        for (const RecordedAction& action : tick.actions) {
            recorded[static_cast<std::size_t>(action.id - 1)] =
                ActionLetter(action.action, action.valid.value_or(true));
        }
        std::string expected(players, '-');
        for (const AppliedAction& action : events.actions) {
            expected[static_cast<std::size_t>(action.id - 1)] = ActionLetter(action.action, action.valid);
        }
        return CompareField("actions", recorded, expected);
    }

    // Checks that the rules also end the round here, after the same number of ticks and with the
    // same winner. The round enters the recount only when all three agree.
    std::optional<ReplayCheckResult> RoundEnd() {
        const RecordedRoundEnd& end = m_reader.LastRoundEnd();
        if (!m_engine->IsRoundOver(m_state)) {
            return Differs(end.round, m_state.tick, "the round ends here, but the rules go on");
        }
        if (end.ticks != m_state.tick) {
            return Differs(end.round, m_state.tick,
                           "round end after " + std::to_string(end.ticks) + " ticks, the rules ended it after " +
                               std::to_string(m_state.tick));
        }
        const std::optional<int> winner = m_engine->Winner(m_state);
        // Two empty optionals are equal, so a recorded null agrees with a draw.
        if (winner != end.winner) {
            return Differs(end.round, m_state.tick,
                           "winner " + (end.winner ? std::to_string(*end.winner) : std::string("null")) +
                               ", the rules give " + (winner ? std::to_string(*winner) : std::string("a draw")));
        }
        // Here m_aliveBefore still describes the start of the last tick, since no Step has run
        // after it.
        m_results->AddRoundEnd(m_state, winner, m_aliveBefore);
        return std::nullopt;
    }

    void CountTick(const RecordedTick& tick, const TickInput& input, const TickEvents& events) {
        m_results->AddTick(events);
        // Built from the recorded actions and not from the input, where a slot left at NONE does
        // not show whether the player acted.
        std::vector<bool> acted(m_state.players.size(), false);
        for (const RecordedAction& action : tick.actions) {
            acted[static_cast<std::size_t>(action.id - 1)] = true;
        }
        m_results->AddTicksWithoutAction(m_aliveBefore, acted, input.leaving);
    }

    // The end line's results against those the ticks give. What the ticks
    // cannot tell (joining, dropped actions and chat, passes, late answers,
    // other lines, response times, why a player left) is taken as recorded.
    std::optional<ReplayCheckResult> End() const {
        // The recount in `expected` is a working copy: the first loop adjusts it to what this
        // replay can be held to, and the later loops compare it with the record.
        const Json& recorded = m_reader.Results();
        Json expected = m_results->ToJson();
        // These checks guard the indexing below: a missing key must not be read through a const
        // object, and both player lists need the same length to be walked together.
        if (!recorded.is_object() || !recorded.contains("players") || !recorded["players"].is_array() ||
            recorded["players"].size() != expected["players"].size()) {
            return EndDiffers("the results do not list the header's " + std::to_string(expected["players"].size()) +
                              " players");
        }
        for (std::size_t index = 0; index < expected["players"].size(); ++index) {
            const Json& player = recorded["players"][index];
            if (!player.is_object()) {
                return EndDiffers("player " + std::to_string(index + 1) + " of the results is not an object");
            }
            for (const char* untold : {"joined", "droppedActions", "actionsBetweenRounds", "passes", "lateAnswers",
                                       "droppedChat", "otherLines", "responseMsP50", "responseMsP99", "left"}) {
                // Copying the recorded value makes the later comparison equal by construction. A
                // field missing from the record becomes null on both sides.
                expected["players"][index][untold] = player.value(untold, Json());
            }
            if (!player.contains("blockedMoves")) {
                // Recorded before blocked moves were told apart: they were invalid then.
                Json& counted = expected["players"][index];
                // With 3 invalid and 2 blocked moves counted, such a replay is expected to show 5
                // invalid ones. The blocked count is then erased so that it is not compared.
                counted["invalidActions"] =
                    counted["invalidActions"].get<int>() + counted["blockedMoves"].get<int>();
                counted.erase("blockedMoves");
            }
            for (const char* named : {"name", "spec"}) {
                if (player.value(named, Json()) != expected["players"][index][named]) {
                    return HeaderDiffers("player " + std::to_string(index + 1) + "'s " + named + " is " +
                                         expected["players"][index][named].dump() + ", the end line's results say " +
                                         Shorten(player.value(named, Json()).dump()));
                }
            }
        }
        // Match-wide values come first; players are left to the next loop, which can name the
        // player and field. The loop walks the recount's keys, so an extra key in the record is
        // ignored and a missing one reads as null.
        for (const auto& [key, value] : expected.items()) {
            if (key != "players" && recorded.value(key, Json()) != value) {
                return EndDiffers(key + " " + Shorten(recorded.value(key, Json()).dump()) + ", the ticks give " +
                                  value.dump());
            }
        }
        for (std::size_t index = 0; index < expected["players"].size(); ++index) {
            for (const auto& [key, value] : expected["players"][index].items()) {
                const Json got = recorded["players"][index].value(key, Json());
                if (got != value) {
                    return EndDiffers("player " + std::to_string(index + 1) + " " + key + " " + Shorten(got.dump()) +
                                      ", the ticks give " + value.dump());
                }
            }
        }
        // Agreement is not a verdict yet: reading goes on, and AtEnd reports the match.
        return std::nullopt;
    }

    // Round and tick stay unset, since the fault lies in no particular round.
    static ReplayCheckResult HeaderDiffers(const std::string& detail) {
        ReplayCheckResult result;
        result.status = Status::DIFFERS;
        result.message = "replay differs at line 1 (the header): " + detail;
        return result;
    }

    static ReplayCheckResult EndDiffers(const std::string& detail) {
        ReplayCheckResult result;
        result.status = Status::DIFFERS;
        result.message = "replay differs at the end line's results: " + detail;
        return result;
    }

    // Compares tiles first and builds rows just for a mismatch, to name the first differing row
    // instead of quoting two whole maps.
    std::optional<ReplayCheckResult> CompareMap(const GameState& recorded) const {
        if (recorded.width == m_state.width && recorded.height == m_state.height) {
            if (recorded.tiles == m_state.tiles) {
                return std::nullopt;
            }
            const std::vector<std::string> got = recorded.Rows();
            const std::vector<std::string> want = m_state.Rows();
            for (std::size_t row = 0; row < got.size(); ++row) {
                if (got[row] != want[row]) {
                    return Differs(recorded.round, recorded.tick,
                                   "map row " + std::to_string(row) + " is " + Shorten(Json(got[row]).dump()) +
                                       ", the rules give " + Shorten(Json(want[row]).dump()));
                }
            }
        }
        // Maps of different sizes cannot be matched row by row, so they are compared whole.
        return CompareField("map", MapJson(recorded), MapJson(m_state));
    }

    // Takes the place from the reader's current state, so it has to be called while the reader
    // still stands on the line being checked.
    std::optional<ReplayCheckResult> CompareField(const char* field, const Json& got, const Json& want) const {
        if (got == want) {
            return std::nullopt;
        }
        const GameState& recorded = m_reader.State();
        return Differs(recorded.round, recorded.tick,
                       std::string(field) + " " + Shorten(got.dump()) + ", the rules give " + Shorten(want.dump()));
    }

    static ReplayCheckResult Differs(int round, int tick, const std::string& detail) {
        ReplayCheckResult result;
        result.status = Status::DIFFERS;
        result.round = round;
        result.tick = tick;
        result.message = "replay differs at " + Where(round, tick) + ": " + detail;
        return result;
    }

    // The recorded side; m_state below is the side the rules give.
    ReplayReader m_reader;
    // Empty until the header line brings the rules.
    std::optional<GameEngine> m_engine;
    // Set when the header carries a map of its own; empty when maps are generated from seeds.
    std::optional<MapLayout> m_drawnMap;
    GameState m_state;
    // Runs on across rounds, for the closing message.
    long long m_ticksDone = 0;
    std::optional<Results> m_results;  ///< recounted from the ticks, as the match counts them
    std::vector<bool> m_aliveBefore;   ///< who stood when the last tick began
};

// For input that cannot be read or understood, as opposed to a well-formed replay that breaks the
// rules.
ReplayCheckResult Invalid(const std::string& message) {
    ReplayCheckResult result;
    result.status = Status::INVALID;
    result.message = message;
    return result;
}

}  // namespace

ReplayCheckResult CheckReplay(std::istream& replay) {
    Checker checker;
    std::string text;
    int number = 0;
    while (std::getline(replay, text)) {
        ++number;
        // Every line is written with its line feed; a last line without one was
        // cut off while being written.
        bool complete = !replay.eof();
        // With exceptions switched off, bad text yields a discarded value, which lets the next
        // check tell a cut line from a malformed one.
        Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object()) {
            // Completeness matters only when the text is no JSON object. A last line that lacks
            // just its line feed is checked like the others.
            if (!complete) {
                ReplayCheckResult result = checker.AtEnd();
                // Overrides the status, because AtEnd would report a match if the end line had
                // already been read.
                result.status = Status::TRUNCATED;
                result.message += " (line " + std::to_string(number) + " is cut off)";
                return result;
            }
            return Invalid("replay line " + std::to_string(number) + " is not a JSON object");
        }
        try {
            if (std::optional<ReplayCheckResult> decided = checker.Line(line)) {
                return *decided;
            }
        } catch (const ReplayFormatError& error) {
            return Invalid("replay line " + std::to_string(number) + ": " + error.what());
        } catch (const Json::exception& error) {
            // A value of the wrong type inside a line surfaces as an exception of the JSON
            // library; it too makes the replay invalid instead of leaving this function.
            return Invalid("replay line " + std::to_string(number) + ": " + Shorten(error.what()));
        } catch (const std::invalid_argument& error) {
            return Invalid("replay line " + std::to_string(number) + ": " + error.what());
        }
    }
    // The loop also stops on a read failure, which must be told apart before AtEnd would call the
    // replay truncated.
    if (replay.bad()) {
        return Invalid("cannot read the replay");
    }
    return checker.AtEnd();
}

ReplayCheckResult CheckReplayFile(const std::filesystem::path& path) {
    std::string error;
    const std::optional<FolderHandle> folder =
        FolderHandle::OpenRoot(path.has_parent_path() ? path.parent_path() : ".", error);
    // If the folder did not open, the empty descriptor leads to the return below with the folder's
    // reason still in `error`.
    FileDescriptor descriptor = folder ? folder->OpenForReading(path.filename().string(), error) : FileDescriptor();
    if (!descriptor) {
        return Invalid(error);
    }
    InputFile file(std::move(descriptor));
    ReplayCheckResult result = CheckReplay(file);
    // Asked after the check, because a read error can look like an early end of the file. The
    // verdict on the part that was read is then dropped.
    if (file.ErrorNumber() != 0) {
        return Invalid("cannot read " + path.string() + ": " + std::strerror(file.ErrorNumber()));
    }
    return result;
}

}  // namespace Arena
