#include "Record/ReplayCheck.h"

#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayWriter.h"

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

// Bad content is reported through this, caught once in CheckReplay.
struct ReplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Shorten(const std::string& text) {
    constexpr std::size_t kLongest = 160;
    return text.size() <= kLongest ? text : text.substr(0, kLongest) + "...";
}

std::string Where(int round, int tick) {
    return tick == 0 ? "round " + std::to_string(round) + " start"
                     : "round " + std::to_string(round) + " tick " + std::to_string(tick);
}

// Plays the recorded match line by line against the rules.
class Checker {
public:
    // Returns a result once the check is decided; std::nullopt to read on.
    std::optional<ReplayCheckResult> Line(const Json& line) {
        std::string type = line.at("type").get<std::string>();
        if (m_finished) {
            throw ReplayError("a line follows the end line");
        }
        if (!m_engine) {
            if (type != "header") {
                throw ReplayError("the first line is not the header");
            }
            Header(line);
            return std::nullopt;
        }
        if (type == "round") {
            return Round(line);
        }
        if (type == "tick") {
            return Tick(line);
        }
        if (type == "roundEnd") {
            return RoundEnd(line);
        }
        if (type == "end") {
            if (m_inRound) {
                throw ReplayError("the end line comes inside round " + std::to_string(m_round));
            }
            m_finished = true;
            return std::nullopt;
        }
        throw ReplayError("unknown line type \"" + Shorten(type) + "\"");
    }

    ReplayCheckResult AtEnd() const {
        ReplayCheckResult result;
        if (m_finished) {
            result.status = Status::MATCHES;
            result.message = "replay matches: " + std::to_string(m_roundsDone) + " rounds, " +
                             std::to_string(m_ticksDone) + " ticks";
            return result;
        }
        result.status = Status::TRUNCATED;
        if (!m_engine) {
            result.message = "replay is truncated: it has no header";
        } else if (m_inRound) {
            result.round = m_round;
            result.tick = m_state.tick;
            result.message = "replay is truncated after " + Where(m_round, m_state.tick);
        } else {
            result.message = "replay is truncated after " + std::to_string(m_roundsDone) + " rounds";
        }
        return result;
    }

private:
    void Header(const Json& line) {
        if (line.at("version").get<int>() != 1) {
            throw ReplayError("unsupported replay version " + line.at("version").dump());
        }
        const Json& rules = line.at("rules");
        Rules parsed;
        parsed.bombTimer = rules.at("bombTimer").get<int>();
        parsed.blast = rules.at("blast").get<int>();
        parsed.maxBombs = rules.at("maxBombs").get<int>();
        parsed.maxTicks = rules.at("maxTicks").get<int>();
        std::string reason = ValidateRules(parsed);
        if (!reason.empty()) {
            throw ReplayError("header rules: " + reason);
        }
        const Json& players = line.at("players");
        if (!players.is_array() || players.size() < kMinPlayers || players.size() > kMaxPlayers) {
            throw ReplayError("the header needs 2 to 4 players");
        }
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (players[i].at("id").get<int>() != static_cast<int>(i) + 1) {
                throw ReplayError("header player ids must run from 1 in order");
            }
        }
        m_playerCount = static_cast<int>(players.size());
        m_width = rules.at("width").get<int>();
        m_height = rules.at("height").get<int>();
        m_blocks = rules.at("blocks").get<double>();
        const Json& mapFile = rules.at("mapFile");
        if (!mapFile.is_null()) {
            MapLayout drawn;
            std::string error;
            if (!ParseMapText(mapFile.get<std::string>(), drawn, error, m_playerCount)) {
                throw ReplayError("header map: " + error);
            }
            m_drawnMap = drawn;
        }
        m_engine.emplace(parsed);
    }

    std::optional<ReplayCheckResult> Round(const Json& line) {
        if (m_inRound) {
            throw ReplayError("round " + std::to_string(m_round) + " has no round end");
        }
        int round = line.at("round").get<int>();
        if (round != m_roundsDone) {
            throw ReplayError("expected round " + std::to_string(m_roundsDone) + ", found round " +
                              std::to_string(round));
        }
        m_round = round;
        m_inRound = true;
        MapLayout map;
        if (m_drawnMap) {
            map = *m_drawnMap;
        } else {
            try {
                map = GenerateMap(m_width, m_height, m_blocks, line.at("seed").get<std::uint64_t>());
            } catch (const std::invalid_argument& error) {
                throw ReplayError(std::string("header map settings: ") + error.what());
            }
        }
        const Json& players = line.at("players");
        if (!players.is_array() || static_cast<int>(players.size()) != m_playerCount) {
            throw ReplayError("round " + std::to_string(round) + " does not list every player");
        }
        std::vector<bool> joined;
        for (const Json& player : players) {
            joined.push_back(player.at("alive").get<bool>());
        }
        m_state = m_engine->StartRound(map, round, joined);
        Json expected = ToJson(ReplayWriter::RoundJson(0, m_state));
        for (const char* field : {"map", "players"}) {
            if (auto differs = Compare(expected, line, field, 0)) {
                return differs;
            }
        }
        return std::nullopt;
    }

    std::optional<ReplayCheckResult> Tick(const Json& line) {
        if (!m_inRound) {
            throw ReplayError("a tick line outside a round");
        }
        if (line.at("round").get<int>() != m_round) {
            throw ReplayError("a tick of round " + line.at("round").dump() + " inside round " +
                              std::to_string(m_round));
        }
        int tick = line.at("tick").get<int>();
        if (m_engine->IsRoundOver(m_state)) {
            return Differs(m_round, tick,
                           "the round was over after tick " + std::to_string(m_state.tick) + ", the replay goes on");
        }
        if (tick != m_state.tick + 1) {
            throw ReplayError(Where(m_round, m_state.tick) + " is followed by tick " + std::to_string(tick));
        }
        TickInput input;
        input.actions.assign(static_cast<std::size_t>(m_playerCount), Action::NONE);
        for (const Json& entry : line.at("actions")) {
            int id = entry.at("id").get<int>();
            std::optional<Action> action = ParseAction(entry.at("action").get<std::string>());
            if (id < 1 || id > m_playerCount || !action) {
                throw ReplayError("unknown action entry " + Shorten(entry.dump()));
            }
            input.actions[static_cast<std::size_t>(id - 1)] = *action;
        }
        // Only a player that left dies without a bomb's owner to blame.
        for (const Json& death : line.at("deaths")) {
            if (death.at("by").is_null()) {
                input.leaving.push_back(death.at("id").get<int>());
            }
        }
        TickEvents events = m_engine->Step(m_state, input);
        ++m_ticksDone;
        Json expected = ToJson(ReplayWriter::TickJson(m_state, events, {}));
        for (const char* field : {"map", "players", "bombs", "blasts", "deaths"}) {
            if (auto differs = Compare(expected, line, field, tick)) {
                return differs;
            }
        }
        return std::nullopt;
    }

    std::optional<ReplayCheckResult> RoundEnd(const Json& line) {
        if (!m_inRound || line.at("round").get<int>() != m_round) {
            throw ReplayError("a round end without its round");
        }
        if (!m_engine->IsRoundOver(m_state)) {
            return Differs(m_round, m_state.tick, "the round ends here, but the rules go on");
        }
        int ticks = line.at("ticks").get<int>();
        if (ticks != m_state.tick) {
            return Differs(m_round, m_state.tick,
                           "round end after " + std::to_string(ticks) + " ticks, the rules ended it after " +
                               std::to_string(m_state.tick));
        }
        std::optional<int> winner = m_engine->Winner(m_state);
        const Json& recorded = line.at("winner");
        std::optional<int> recordedWinner;
        if (!recorded.is_null()) {
            recordedWinner = recorded.get<int>();
        }
        if (winner != recordedWinner) {
            return Differs(m_round, m_state.tick,
                           "winner " + recorded.dump() + ", the rules give " +
                               (winner ? std::to_string(*winner) : std::string("a draw")));
        }
        m_inRound = false;
        ++m_roundsDone;
        return std::nullopt;
    }

    static Json ToJson(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

    static std::optional<ReplayCheckResult> Compare(const Json& expected, const Json& recorded, const char* field,
                                                    int tick) {
        const Json& got = recorded.at(field);
        const Json& want = expected.at(field);
        if (got == want) {
            return std::nullopt;
        }
        int round = recorded.at("round").get<int>();
        if (std::string(field) == "map" && got.is_array() && got.size() == want.size()) {
            for (std::size_t row = 0; row < got.size(); ++row) {
                if (got[row] != want[row]) {
                    return Differs(round, tick,
                                   "map row " + std::to_string(row) + " is " + Shorten(got[row].dump()) +
                                       ", the rules give " + Shorten(want[row].dump()));
                }
            }
        }
        return Differs(round, tick,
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

    std::optional<GameEngine> m_engine;
    std::optional<MapLayout> m_drawnMap;
    int m_playerCount = 0;
    int m_width = 0;
    int m_height = 0;
    double m_blocks = 0.0;
    GameState m_state;
    int m_round = 0;
    bool m_inRound = false;
    bool m_finished = false;
    int m_roundsDone = 0;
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
        } catch (const ReplayError& error) {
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
