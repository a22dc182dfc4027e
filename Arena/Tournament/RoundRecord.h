#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/FolderHandle.h"
#include "Record/Results.h"
#include "Tournament/Placing.h"

namespace Arena {

/// What one seat did in one round.
struct PlayerRound {
    int entrant = 0;  ///< index into the tournament's entrants
    bool joined = true;
    RoundEnd end;  ///< std::nullopt: alive at the end; otherwise the tick it died or left
    int place = 1;
    bool won = false;
    bool drew = false;
    PlayCounts counts;
    std::vector<double> responseMs;

    friend bool operator==(const PlayerRound&, const PlayerRound&) = default;
};

/// One finished round of a tournament: one line of rounds.jsonl.
struct RoundRecord {
    int encounter = 0;
    int round = 0;
    std::uint64_t mapSeed = 0;
    int ticks = 0;
    std::vector<PlayerRound> players;  ///< in seat order: players[k] is player id k + 1

    /// The entrants by seat.
    std::vector<int> Seating() const;
    /// The places by seat.
    std::vector<int> Placings() const;

    friend bool operator==(const RoundRecord&, const RoundRecord&) = default;
};

/// The line's object, keys in a fixed order.
nlohmann::ordered_json RoundToJson(const RoundRecord& round);

/// Reads one line's object back. std::nullopt and a reason in `error` for
/// anything that is not a round of a tournament of `entrants` entrants with
/// `seats` seats (missing or mistyped fields, entrants out of range or
/// repeated, places that do not follow from the ends).
std::optional<RoundRecord> RoundFromJson(const nlohmann::json& line, int entrants, int seats, std::string& error);

/// A line of rounds.jsonl that is not a round of the tournament.
struct DamagedLine {
    int line = 0;  ///< from 1
    std::string reason;

    friend bool operator==(const DamagedLine&, const DamagedLine&) = default;
};

/// What ReadRoundsFile found.
struct RoundsFileContents {
    std::vector<RoundRecord> rounds;   ///< every valid line's round, in file order
    std::vector<DamagedLine> damaged;  ///< the other lines, but a torn last one
    bool tornLastLine = false;         ///< a last line cut short, as a killed run leaves it, was skipped
    std::string error;                 ///< set when the file cannot be read; `rounds` is then empty
};

/// Reads rounds.jsonl, `name` in `folder`. An unfinished last line (no line
/// feed) is what a killed run leaves and is skipped; any other line that is
/// not a round is listed in `damaged` and the rest is read on. A missing file
/// reads as empty; a link in its place is not read but reported.
RoundsFileContents ReadRoundsFile(const FolderHandle& folder, const std::string& name, int entrants, int seats);

/// The same from text, for tests and fuzzing.
RoundsFileContents ReadRoundsText(const std::string& text, int entrants, int seats);

/// Appends rounds to rounds.jsonl, each line flushed to the kernel before Append
/// returns, so a killed run loses no finished round. Not thread-safe.
class RoundsFile {
public:
    RoundsFile() = default;
    ~RoundsFile();
    RoundsFile(const RoundsFile&) = delete;
    RoundsFile& operator=(const RoundsFile&) = delete;

    /// Opens `name` in `folder` for appending (creating the file); false with a
    /// reason in Error(), also when a link or a file of several names stands there.
    bool Open(const FolderHandle& folder, const std::string& name);
    /// Replaces the file's contents with `rounds` (through a temporary file and a
    /// rename, so a crash leaves the old or the new contents) and keeps it open.
    bool Rewrite(const FolderHandle& folder, const std::string& name, const std::vector<RoundRecord>& rounds);
    bool Append(const RoundRecord& round);
    const std::string& Error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    std::string m_error;
};

}  // namespace Arena
