#pragma once

#include "Engine/GameEngine.h"
#include "Engine/GameState.h"
#include "Files/FolderHandle.h"
#include "Record/ReplayFormat.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace Arena {

/// Writes replay.jsonl one line at a time and flushes each line, so a match that
/// dies leaves every line written so far. A round line holds the whole map, each
/// tick line only what changed in the tick. Write calls after a failure, or before
/// Open, do nothing and return false; Error() tells why. Text that is not valid
/// UTF-8 is written with replacement characters, never rejected.
class ReplayWriter {
public:
    ReplayWriter() = default;
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    /// Creates the file `name` in `folder`, a new one in place of whatever
    /// file or link stood there.
    bool Open(const FolderHandle& folder, const std::string& name);
    /// Writes to a file already open for writing, `name` in messages.
    bool Open(FileDescriptor file, std::string name = "the replay");
    bool IsOpen() const { return m_file != nullptr; }
    /// "cannot write PATH: cause", PATH being the folder's path and the name.
    const std::string& Error() const { return m_error; }

    bool WriteHeader(const ReplayHeader& header);
    /// The round line, with the state StartRound returned.
    bool WriteRoundStart(std::uint64_t roundSeed, const GameState& state);
    /// The tick line, with the state after the tick and the tick's events; it
    /// holds the changes from the state of the round line or the tick before.
    bool WriteTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat);
    bool WriteRoundEnd(int round, int ticks, std::optional<int> winner);
    /// The last line; `results` is the same object as results.json.
    bool WriteEnd(const nlohmann::json& results);
    void Close();

    /// The JSON objects of the lines, keys in the documented order, for whoever
    /// needs them without a file.
    static nlohmann::ordered_json HeaderJson(const ReplayHeader& header);
    static nlohmann::ordered_json RoundEndJson(int round, int ticks, std::optional<int> winner);

private:
    bool WriteLine(const nlohmann::ordered_json& line);
    bool WriteText();
    void AppendTickChanges(const GameState& state, const TickEvents& events);
    void AppendBombs(const std::vector<Bomb>& bombs);
    void AppendNumber(long long value);

    std::FILE* m_file = nullptr;
    std::string m_error;
    std::string m_name;  ///< the file, as errors name it
    int m_bombTimer = Rules().bombTimer;
    // Players and bombs as a reader rebuilds them from the lines written so
    // far; each tick line holds what differs from them.
    std::vector<PlayerState> m_players;
    std::vector<Bomb> m_bombs;
    std::string m_text;  // the line being written, kept to reuse its memory
};

}  // namespace Arena
