#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Tournament/RoundRecord.h"
#include "Tournament/Schedule.h"

namespace Arena {

/// What a resume and a merge make of the rounds they read back, so that both
/// keep, drop and say the same. Rounds are fed one at a time, in file order,
/// and nothing but a few bits per encounter is kept, so a file of millions
/// of rounds is checked in passes over it, never loaded:
///
///  1. Note() every round: one that is not of this schedule (another seating,
///     another map seed, an encounter out of range or of another shard) is a
///     misfit, and the caller refuses the file;
///  2. when NeedsSecondLook(), Compare() every round again: a round written
///     twice is harmless when both copies are the same (two arenas that wrote
///     one folder leave that) and a fault when they differ, which drops its
///     encounter;
///  3. Take() every round once more: true for the first copy of each round of
///     an encounter that is whole (all its rounds, no conflict, not dropped).
///
/// Findings() says what was dropped and why.
class RoundsAudit {
public:
    RoundsAudit(const ScheduleOptions& options, const Shard& shard);

    /// Pass 1. `where` names the line ("path:line") in messages.
    void Note(const RoundRecord& round, const std::string& where);
    /// A last line cut short, as a killed run leaves it: not a round, dropped.
    void NoteTornLastLine(const std::filesystem::path& file);

    /// Whether a round was noted more than once, so pass 2 is needed.
    bool NeedsSecondLook() const { return m_repeats > 0; }
    /// Pass 2.
    void Compare(const RoundRecord& round, const std::string& where);

    /// Encounters found whole so far: all rounds there, no conflict, not dropped.
    bool IsWhole(int encounter);
    /// Leaves a whole encounter out for `reason` (its match files are broken, say).
    void Drop(int encounter, const std::string& reason);
    /// Pass 3: whether to keep this copy of the round.
    bool Take(const RoundRecord& round);

    /// Rounds that are not of this schedule, and the first of them, "where: why".
    int Misfits() const { return m_misfits; }
    const std::string& FirstMisfit() const { return m_firstMisfit; }

    /// What was dropped and why, a line each; `fate` says what happens to a
    /// dropped encounter ("played again", "left out").
    std::vector<std::string> Findings(const std::string& fate);

private:
    static constexpr std::uint8_t kRepeated = 1 << 4;
    static constexpr std::uint8_t kConflict = 1 << 5;
    static constexpr std::uint8_t kDropped = 1 << 6;
    static constexpr std::uint8_t kWhole = 1 << 7;
    static constexpr std::uint8_t kRoundBits = 0x0F;

    std::uint8_t AllRounds() const { return static_cast<std::uint8_t>((1 << m_seats) - 1); }
    /// Ends passes 1 and 2: marks the whole encounters and lists the half-played ones.
    void Freeze();

    Schedule m_schedule;
    ScheduleOptions m_options;
    Shard m_shard;
    int m_seats;
    /// One byte an encounter: the rounds seen (pass 1) or not yet taken (pass 3), and the flags above.
    std::vector<std::uint8_t> m_state;
    int m_repeats = 0;
    int m_misfits = 0;
    std::string m_firstMisfit;
    std::vector<std::filesystem::path> m_tornFiles;
    /// Pass 2: the first copy of each repeated round, as its line and where it stood.
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> m_firstCopies;
    std::vector<std::string> m_conflicts;
    std::vector<std::pair<int, std::string>> m_dropped;
    bool m_frozen = false;
    int m_halfPlayed = 0;
    std::vector<int> m_firstHalfPlayed;
};

}  // namespace Arena
