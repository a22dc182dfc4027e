#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

/// What ForEachRoundLine hands on, one line at a time in file order. Either
/// may be empty, to skip those lines.
struct RoundLineVisitor {
    /// A line that is a round of the tournament; `line` counts from 1.
    std::function<void(const RoundRecord& round, int line)> round;
    /// A whole line that is not.
    std::function<void(const DamagedLine& damaged)> damaged;
};

/// How a reading of rounds.jsonl ended.
struct RoundsReadEnd {
    /// The number of the last line when it has no line feed: a write cut short
    /// (the arena writes each line whole with its feed) or a run killed in it.
    /// Such a line is not visited; 0 when the file ends with a whole line.
    int tornLine = 0;
    std::string error;  ///< set when the file could not be read to its end
};

/// Reads rounds.jsonl, `name` in `folder`, a line at a time, without holding
/// more than one line: each round of a tournament of `entrants` entrants with
/// `seats` seats goes to `visitor.round`, each other whole line (not JSON, not
/// such a round) to `visitor.damaged`, and reading goes on. Blank lines are
/// skipped. A missing file reads as empty; a link in its place is not read but
/// reported in `error`, naming the file.
RoundsReadEnd ForEachRoundLine(const FolderHandle& folder, const std::string& name, int entrants, int seats,
                               const RoundLineVisitor& visitor);

/// What ReadRoundsFile found, all at once.
struct RoundsFileContents {
    std::vector<RoundRecord> rounds;   ///< every valid line's round, in file order
    std::vector<DamagedLine> damaged;  ///< the other whole lines
    bool tornLastLine = false;         ///< an unfinished last line was skipped
    std::string error;                 ///< set when the file cannot be read; `rounds` is then empty
};

/// ForEachRoundLine's findings gathered in memory: for small files only.
RoundsFileContents ReadRoundsFile(const FolderHandle& folder, const std::string& name, int entrants, int seats);

/// The same from text, for tests and fuzzing.
RoundsFileContents ReadRoundsText(const std::string& text, int entrants, int seats);

/// Takes each round that goes into a rewritten rounds file, in order.
using RoundSink = std::function<void(const RoundRecord& round)>;
/// Gives the rounds of a rewritten rounds file to `keep`, one at a time;
/// false, with a reason in `error`, to give the rewrite up.
using RoundSource = std::function<bool(const RoundSink& keep, std::string& error)>;

/// Appends rounds to rounds.jsonl through a descriptor opened for appending,
/// each call's lines in one piece: a file that a failed write, a full disk or
/// a kill interrupts ends with the last whole line, never with part of one.
/// Not thread-safe.
class RoundsFile {
public:
    /// Opens `name` in `folder` for appending (creating the file); false with a
    /// reason in Error(), also when a link or a file of several names stands
    /// there. An unfinished last line, which no reader counts, is cut first, so
    /// that the next line does not join it; CutOnOpen() tells how many bytes went.
    bool Open(const FolderHandle& folder, const std::string& name);
    /// Replaces the file's contents with the rounds `source` gives, written to a
    /// file beside it that is made durable before a rename puts it in place, so
    /// a crash leaves the old or the new contents; then opens it as Open does.
    bool Rewrite(const FolderHandle& folder, const std::string& name, const RoundSource& source);
    /// The same for rounds at hand.
    bool Rewrite(const FolderHandle& folder, const std::string& name, const std::vector<RoundRecord>& rounds);
    /// Writes the rounds' lines at the end in one write (a short write goes on
    /// with the rest). After a failure the file is cut back to the size it had
    /// before, Error() says "cannot write PATH: cause", and every later Append
    /// and Sync fails with that error: rounds that are not on disk must not count.
    bool Append(const std::vector<RoundRecord>& rounds);
    /// Makes what was appended durable (fdatasync); false with Error() as Append.
    bool Sync();

    /// The bytes of an unfinished last line that Open cut; 0 when it ended whole.
    std::uint64_t CutOnOpen() const { return m_cutOnOpen; }
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& cause);

    FileDescriptor m_descriptor;
    std::filesystem::path m_path;
    std::uint64_t m_cutOnOpen = 0;
    std::string m_error;
};

}  // namespace Arena
