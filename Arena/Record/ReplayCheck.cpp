#include "Record/ReplayCheck.h"

#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayReader.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Arena {

namespace {

using Json = nlohmann::json;
using Status = ReplayCheckResult::Status;

std::string Shorten(const std::string& text) {
    constexpr std::size_t kLongest = 160;
    return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
}

std::string Where(int round, int tick) {
    return tick == 0 ? "round " + std::to_string(round) + " start"
                     : "round " + std::to_string(round) + " tick " + std::to_string(tick);
}

// The parts of a state and a tick as a person reads them in a report.
Json MapJson(const GameState& state) {
    return state.Rows();
}

Json PlayersJson(const GameState& state) {
    Json players = Json::array();
    for (const PlayerState& player : state.players) {
        players.push_back(
            {{"id", player.id}, {"x", player.position.x}, {"y", player.position.y}, {"alive", player.alive}});
    }
    return players;
}

Json BombsJson(const std::vector<Bomb>& bombs) {
    Json list = Json::array();
    for (const Bomb& bomb : bombs) {
        list.push_back({{"x", bomb.position.x}, {"y", bomb.position.y}, {"timer", bomb.timer}, {"owner", bomb.owner}});
    }
    return list;
}

Json BlastsJson(const std::vector<Position>& blasts) {
    Json list = Json::array();
    for (Position tile : blasts) {
        list.push_back({tile.x, tile.y});
    }
    return list;
}

Json DeathsJson(const std::vector<Death>& deaths) {
    Json list = Json::array();
    for (const Death& death : deaths) {
        list.push_back({{"id", death.id}, {"by", death.by ? Json(*death.by) : Json(nullptr)}});
    }
    return list;
}

// Plays the recorded match line by line against the rules.
class Checker {
public:
    // Returns a result once the check is decided; std::nullopt to read on.
    std::optional<ReplayCheckResult> Line(const Json& line) {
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
                break;
        }
        return std::nullopt;
    }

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
            result.round = state.round;
            result.tick = state.tick;
            result.message = "replay is truncated after " + Where(state.round, state.tick);
        } else {
            result.message = "replay is truncated after " + std::to_string(m_reader.RoundsDone()) + " rounds";
        }
        return result;
    }

private:
    void Header() {
        const ReplayHeader& header = m_reader.Header();
        if (header.mapFile) {
            MapLayout drawn;
            std::string error;
            if (!ParseMapText(*header.mapFile, drawn, error, static_cast<int>(header.players.size()))) {
                throw ReplayFormatError("header map: " + error);
            }
            m_drawnMap = drawn;
        }
        m_engine.emplace(header.rules);
    }

    std::optional<ReplayCheckResult> Round() {
        const ReplayHeader& header = m_reader.Header();
        const GameState& recorded = m_reader.State();
        MapLayout map;
        if (m_drawnMap) {
            map = *m_drawnMap;
        } else {
            try {
                map = GenerateMap(header.width, header.height, header.blocks, m_reader.RoundSeed());
            } catch (const std::invalid_argument& error) {
                throw ReplayFormatError(std::string("header map settings: ") + error.what());
            }
        }
        std::vector<bool> joined;
        for (const PlayerState& player : recorded.players) {
            joined.push_back(player.alive);
        }
        m_state = m_engine->StartRound(map, recorded.round, joined);
        if (auto differs = CompareMap(recorded)) {
            return differs;
        }
        return CompareField("players", PlayersJson(recorded), PlayersJson(m_state));
    }

    std::optional<ReplayCheckResult> Tick() {
        const GameState& recorded = m_reader.State();
        const RecordedTick& tick = m_reader.LastTick();
        if (m_engine->IsRoundOver(m_state)) {
            return Differs(recorded.round, tick.tick,
                           "the round was over after tick " + std::to_string(m_state.tick) + ", the replay goes on");
        }
        TickInput input;
        input.actions.assign(recorded.players.size(), Action::NONE);
        for (const RecordedAction& action : tick.actions) {
            input.actions[static_cast<std::size_t>(action.id - 1)] = action.action;
        }
        // Only a player that left dies without a bomb's owner to blame.
        for (const Death& death : tick.deaths) {
            if (!death.by) {
                input.leaving.push_back(death.id);
            }
        }
        const TickEvents events = m_engine->Step(m_state, input);
        ++m_ticksDone;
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
        if (winner != end.winner) {
            return Differs(end.round, m_state.tick,
                           "winner " + (end.winner ? std::to_string(*end.winner) : std::string("null")) +
                               ", the rules give " + (winner ? std::to_string(*winner) : std::string("a draw")));
        }
        return std::nullopt;
    }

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
        return CompareField("map", MapJson(recorded), MapJson(m_state));
    }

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

    ReplayReader m_reader;
    std::optional<GameEngine> m_engine;
    std::optional<MapLayout> m_drawnMap;
    GameState m_state;
    long long m_ticksDone = 0;
};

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
        Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object()) {
            if (!complete) {
                ReplayCheckResult result = checker.AtEnd();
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
            return Invalid("replay line " + std::to_string(number) + ": " + Shorten(error.what()));
        } catch (const std::invalid_argument& error) {
            return Invalid("replay line " + std::to_string(number) + ": " + error.what());
        }
    }
    if (replay.bad()) {
        return Invalid("cannot read the replay");
    }
    return checker.AtEnd();
}

ReplayCheckResult CheckReplayFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Invalid("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    return CheckReplay(file);
}

}  // namespace Arena
