/*
 * Turns a TournamentRecord into JSON text and back, and refuses text whose options no longer lead
 * to the hash stored with them. Writing is a plain copy of fields; reading goes from the file's
 * text through the JSON parser to RecordFromJson, which checks each value's type and range before
 * it is used. The small helpers throw NotATournament, and ParseTournamentText turns that into an
 * error text and an empty result. A key that the writer adds needs a matching read in
 * RecordFromJson, optional if older folders lack it.
 */
#include "Tournament/TournamentFile.h"

#include <nlohmann/json.hpp>

namespace Arena {

nlohmann::ordered_json TournamentToJson(const TournamentRecord& record) {
    nlohmann::ordered_json json;
    json["arena"] = record.version;
    json["hash"] = record.hash;
    json["arguments"] = record.arguments;
    nlohmann::ordered_json entrants = nlohmann::ordered_json::array();
    // Names and specs are parallel lists, so specs must hold at least as many items as names. The
    // position in this array is the entrant's index, which reading restores by appending in the
    // same order.
    for (std::size_t index = 0; index < record.names.size(); ++index) {
        entrants.push_back({{"name", record.names[index]}, {"spec", record.specs[index]}});
    }
    json["entrants"] = std::move(entrants);
    json["players"] = record.schedule.players;
    json["format"] = FormatName(record.schedule.format);
    json["seed"] = record.schedule.seed;
    json["shard"] = record.shard.Text();
    json["mergedFrom"] = record.mergedFrom;
    // An unset value leaves the key out instead of writing null, because the reader tests only
    // whether the key is there and would reject null as a number.
    if (record.concurrency) {
        json["concurrency"] = *record.concurrency;
    }
    json["settings"] = record.settings;
    json["encounters"] = record.encounters;
    return json;
}

bool WriteTournamentFile(const FolderHandle& folder, const std::string& name, const TournamentRecord& record,
                         std::string& error) {
    return folder.WriteWhole(name, TournamentToJson(record).dump(1) + "\n", error);
}

namespace {

/// Thrown while reading a file whose shape is not the one written above.
struct NotATournament {
    std::string what;
};

// Returns a reference into the object, so the parsed JSON has to outlive its use.
const nlohmann::json& Field(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw NotATournament{std::string("'") + key + "' is missing"};
    }
    return *found;
}

std::string Text(const nlohmann::json& value, const char* what) {
    if (!value.is_string()) {
        throw NotATournament{std::string("'") + what + "' is not text"};
    }
    return value.get<std::string>();
}

// Both limits are inclusive. With 2 to 4, the values 2 and 4 pass, while 5, 3.0 and "3" are
// refused, since a JSON float or text is not an integer even when it looks like one.
long long Whole(const nlohmann::json& value, const char* what, long long low, long long high) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
        throw NotATournament{std::string("'") + what + "' is not a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high)};
    }
    return value.get<long long>();
}

// Kept apart from Whole because a seed may use all 64 bits, beyond what a long long holds. A
// signed JSON integer passes only when it is not negative.
std::uint64_t Seed(const nlohmann::json& value, const char* what) {
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<long long>() >= 0)) {
        throw NotATournament{std::string("'") + what + "' is not a seed"};
    }
    return value.get<std::uint64_t>();
}

const nlohmann::json& Array(const nlohmann::json& value, const char* what) {
    if (!value.is_array()) {
        throw NotATournament{std::string("'") + what + "' is not a list"};
    }
    return value;
}

TournamentRecord RecordFromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw NotATournament{"not a JSON object"};
    }
    TournamentRecord record;
    record.version = Text(Field(json, "arena"), "arena");
    record.hash = Text(Field(json, "hash"), "hash");
    for (const nlohmann::json& argument : Array(Field(json, "arguments"), "arguments")) {
        record.arguments.push_back(Text(argument, "arguments"));
    }
    for (const nlohmann::json& entrant : Array(Field(json, "entrants"), "entrants")) {
        if (!entrant.is_object()) {
            throw NotATournament{"an entrant is not an object"};
        }
        record.names.push_back(Text(Field(entrant, "name"), "name"));
        record.specs.push_back(Text(Field(entrant, "spec"), "spec"));
    }
    // The entrant count is not stored as a number of its own; it follows from the list just read.
    record.schedule.entrants = static_cast<int>(record.names.size());
    record.schedule.players = static_cast<int>(Whole(Field(json, "players"), "players", 2, 4));
    const std::optional<Format> format = ParseFormat(Text(Field(json, "format"), "format"));
    if (!format) {
        throw NotATournament{"'format' is not a format"};
    }
    record.schedule.format = *format;
    record.schedule.seed = Seed(Field(json, "seed"), "seed");
    // Folders from before shards were recorded hold neither key: they are whole runs.
    if (json.contains("shard")) {
        std::string error;
        const std::optional<Shard> shard = ParseShard(Text(json["shard"], "shard"), error);
        if (!shard) {
            throw NotATournament{"'shard': " + error};
        }
        record.shard = *shard;
    }
    if (json.contains("mergedFrom")) {
        for (const nlohmann::json& folder : Array(json["mergedFrom"], "mergedFrom")) {
            record.mergedFrom.push_back(Text(folder, "mergedFrom"));
        }
    }
    if (json.contains("concurrency")) {
        record.concurrency = static_cast<int>(Whole(json["concurrency"], "concurrency", 1, kMaxConcurrency));
    }
    record.settings = Text(Field(json, "settings"), "settings");
    // Folders of earlier arenas list the whole schedule; only its length is
    // needed, the hash below telling whether this arena schedules the same.
    record.encounters = json.contains("schedule")
                            ? static_cast<int>(Array(json["schedule"], "schedule").size())
                            : static_cast<int>(Whole(Field(json, "encounters"), "encounters", 1, kMaxEncounters));
    // The schedule options must be complete from here on, as both the validation and the hash
    // below are computed from them.
    record.schedule.encounters = record.encounters;
    if (const std::string unusable = ValidateScheduleOptions(record.schedule); !unusable.empty()) {
        throw NotATournament{unusable};
    }
    // The schedule is built again from the options and hashed with the settings text. Validation
    // comes first, so Schedule only sees options that passed it.
    if (const std::string hash = ScheduleHash(Schedule(record.schedule), record.settings); hash != record.hash) {
        throw NotATournament{"its options give the hash " + hash + ", not its " + record.hash +
                             ": it was changed after it was written, or arena " + record.version +
                             " schedules or hashes otherwise than this one"};
    }
    return record;
}

}  // namespace

std::optional<TournamentRecord> ParseTournamentText(const std::string& text, std::string& error) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so RecordFromJson reports it as any other wrong shape.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    try {
        return RecordFromJson(json);
    } catch (const NotATournament& problem) {
        error = "not a tournament file: " + problem.what;
        return std::nullopt;
    }
}

std::optional<TournamentRecord> ReadTournamentFile(const FolderHandle& folder, const std::string& name,
                                                   std::string& error) {
    std::string text;
    if (!folder.ReadWhole(name, text, error)) {
        return std::nullopt;
    }
    std::optional<TournamentRecord> record = ParseTournamentText(text, error);
    if (!record) {
        // The parse error starts with "not a tournament file: ", so the path and " is " in front
        // make one sentence. A failed read returns earlier and keeps the reason ReadWhole gave.
        error = (folder.Path() / name).string() + " is " + error;
    }
    return record;
}

}  // namespace Arena
