#include "Record/ReplayWriter.h"

#include <cerrno>
#include <cstring>

namespace Arena {

namespace {

nlohmann::ordered_json PlayersJson(const GameState& state) {
    nlohmann::ordered_json players = nlohmann::ordered_json::array();
    for (const PlayerState& player : state.players) {
        players.push_back(
            {{"id", player.id}, {"x", player.position.x}, {"y", player.position.y}, {"alive", player.alive}});
    }
    return players;
}

nlohmann::ordered_json OptionalId(std::optional<int> id) {
    return id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ReplayWriter::~ReplayWriter() {
    Close();
}

bool ReplayWriter::Open(const std::filesystem::path& path) {
    Close();
    m_error.clear();
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        m_error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ReplayWriter::Close() {
    if (m_file != nullptr) {
        if (std::fclose(m_file) != 0 && m_error.empty()) {
            m_error = std::string("cannot close the replay: ") + std::strerror(errno);
        }
        m_file = nullptr;
    }
}

bool ReplayWriter::WriteLine(const nlohmann::ordered_json& line) {
    if (m_file == nullptr) {
        if (m_error.empty()) {
            m_error = "the replay is not open";
        }
        return false;
    }
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || std::fflush(m_file) != 0) {
        m_error = std::string("cannot write the replay: ") + std::strerror(errno);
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
    nlohmann::ordered_json rules = {
        {"width", header.width},
        {"height", header.height},
        {"blocks", header.blocks},
        {"mapFile", header.mapFile ? nlohmann::ordered_json(*header.mapFile) : nlohmann::ordered_json(nullptr)},
        {"bombTimer", header.rules.bombTimer},
        {"blast", header.rules.blast},
        {"maxBombs", header.rules.maxBombs},
        {"maxTicks", header.rules.maxTicks},
        {"tickMs", header.tickMs},
        {"rounds", header.rounds},
    };
    return {{"type", "header"}, {"version", 1}, {"seed", header.seed}, {"rules", rules}, {"players", players}};
}

nlohmann::ordered_json ReplayWriter::RoundJson(std::uint64_t roundSeed, const GameState& state) {
    return {{"type", "round"},
            {"round", state.round},
            {"seed", roundSeed},
            {"map", state.Rows()},
            {"players", PlayersJson(state)}};
}

nlohmann::ordered_json ReplayWriter::TickJson(const GameState& state, const TickEvents& events,
                                              const std::vector<ChatLine>& chat) {
    nlohmann::ordered_json actions = nlohmann::ordered_json::array();
    for (const AppliedAction& action : events.actions) {
        actions.push_back({{"id", action.id}, {"action", ActionName(action.action)}});
    }
    nlohmann::ordered_json chatLines = nlohmann::ordered_json::array();
    for (const ChatLine& line : chat) {
        chatLines.push_back({{"id", line.id}, {"text", line.text}});
    }
    nlohmann::ordered_json bombs = nlohmann::ordered_json::array();
    for (const Bomb& bomb : state.bombs) {
        bombs.push_back({{"x", bomb.position.x}, {"y", bomb.position.y}, {"timer", bomb.timer}, {"owner", bomb.owner}});
    }
    nlohmann::ordered_json blasts = nlohmann::ordered_json::array();
    for (Position tile : events.blasts) {
        blasts.push_back({tile.x, tile.y});
    }
    nlohmann::ordered_json deaths = nlohmann::ordered_json::array();
    for (const Death& death : events.deaths) {
        deaths.push_back({{"id", death.id}, {"by", OptionalId(death.by)}});
    }
    return {{"type", "tick"},    {"round", state.round}, {"tick", events.tick},           {"actions", actions},
            {"chat", chatLines}, {"map", state.Rows()},  {"players", PlayersJson(state)}, {"bombs", bombs},
            {"blasts", blasts},  {"deaths", deaths}};
}

nlohmann::ordered_json ReplayWriter::RoundEndJson(int round, int ticks, std::optional<int> winner) {
    return {{"type", "roundEnd"}, {"round", round}, {"ticks", ticks}, {"winner", OptionalId(winner)}};
}

bool ReplayWriter::WriteHeader(const ReplayHeader& header) {
    return WriteLine(HeaderJson(header));
}

bool ReplayWriter::WriteRoundStart(std::uint64_t roundSeed, const GameState& state) {
    return WriteLine(RoundJson(roundSeed, state));
}

bool ReplayWriter::WriteTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) {
    return WriteLine(TickJson(state, events, chat));
}

bool ReplayWriter::WriteRoundEnd(int round, int ticks, std::optional<int> winner) {
    return WriteLine(RoundEndJson(round, ticks, winner));
}

bool ReplayWriter::WriteEnd(const nlohmann::json& results) {
    nlohmann::ordered_json line = {{"type", "end"}};
    line["results"] =
        nlohmann::ordered_json::parse(results.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return WriteLine(line);
}

}  // namespace Arena
