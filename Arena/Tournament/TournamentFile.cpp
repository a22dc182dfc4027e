#include "Tournament/TournamentFile.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace Arena {

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text, std::string& error) {
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << text;
        output.flush();
        if (!output) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot write " + path.string() + ": " + code.message();
        return false;
    }
    return true;
}

bool WriteTournamentFile(const std::filesystem::path& path, const TournamentRecord& record, std::string& error) {
    nlohmann::ordered_json json;
    json["arena"] = record.version;
    json["hash"] = record.hash;
    json["arguments"] = record.arguments;
    nlohmann::ordered_json entrants = nlohmann::ordered_json::array();
    for (std::size_t index = 0; index < record.names.size(); ++index) {
        entrants.push_back({{"name", record.names[index]}, {"spec", record.specs[index]}});
    }
    json["entrants"] = std::move(entrants);
    json["players"] = record.schedule.players;
    json["format"] = FormatName(record.schedule.format);
    json["seed"] = record.schedule.seed;
    json["settings"] = record.settings;
    nlohmann::ordered_json encounters = nlohmann::ordered_json::array();
    for (const Encounter& encounter : record.encounters) {
        encounters.push_back(
            {{"index", encounter.index}, {"seating", encounter.seating}, {"mapSeed", encounter.mapSeed}});
    }
    json["schedule"] = std::move(encounters);
    return WriteFileAtomically(path, json.dump(1) + "\n", error);
}

std::optional<StoredTournament> ReadTournamentFile(const std::filesystem::path& path, std::string& error) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    const auto arguments = json.is_object() ? json.find("arguments") : json.end();
    const auto hash = json.is_object() ? json.find("hash") : json.end();
    if (!json.is_object() || arguments == json.end() || !arguments->is_array() || hash == json.end() ||
        !hash->is_string()) {
        error = path.string() + " is not a tournament file";
        return std::nullopt;
    }
    StoredTournament stored;
    stored.hash = hash->get<std::string>();
    for (const nlohmann::json& argument : *arguments) {
        if (!argument.is_string()) {
            error = path.string() + " is not a tournament file";
            return std::nullopt;
        }
        stored.arguments.push_back(argument.get<std::string>());
    }
    return stored;
}

}  // namespace Arena
