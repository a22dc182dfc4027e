#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Arena {

/// Entrants a tournament accepts.
inline constexpr int kMinEntrants = 2;
inline constexpr int kMaxEntrants = 16;
/// Encounters a tournament may schedule, and so the most shards it may split into.
inline constexpr int kMaxEncounters = 10'000'000;

/// Who meets whom.
enum class Format {
    ROUND_ROBIN,  ///< every set of `players` entrants meets once per pass
    GAUNTLET,     ///< entrant 0 sits in every encounter, the others take turns in the other seats
};

/// The word of a format on the command line and in tournament.json.
const char* FormatName(Format format);
std::optional<Format> ParseFormat(const std::string& word);

/// What fixes a schedule. The same values give the same schedule on every machine.
struct ScheduleOptions {
    int entrants = 2;  ///< kMinEntrants to kMaxEntrants
    int players = 2;   ///< seats per match, 2 to 4 and at most `entrants`
    Format format = Format::ROUND_ROBIN;
    std::optional<int> encounters;  ///< unset: one pass of the format
    std::uint64_t seed = 0;
};

/// One set of entrants on one map, played as one round per seat with the
/// spawns turned each round so that each entrant starts once from each spawn.
struct Encounter {
    int index = 0;              ///< from 0, its place in the schedule
    std::vector<int> seating;   ///< entrant indices; seating[k] is player id k + 1
    std::uint64_t mapSeed = 0;  ///< seed of its map and of its built-in players

    int Rounds() const { return static_cast<int>(seating.size()); }

    friend bool operator==(const Encounter&, const Encounter&) = default;
};

/// Checks options from outside; an empty string when they are usable, otherwise
/// a one-line reason.
std::string ValidateScheduleOptions(const ScheduleOptions& options);

/// Encounters in one pass of the format: every `players`-subset of the entrants
/// for round-robin, every (`players` - 1)-subset of the others for gauntlet.
/// Asserts usable options.
int EncountersPerPass(const ScheduleOptions& options);

/// How many seat orders a set of `players` entrants can sit in (players!): a
/// balanced block plays a set in each of them once.
int SeatOrders(int players);

/// The schedule, encounter 0 first, computed an encounter at a time so that a
/// tournament of millions of encounters never holds them all. Passes repeat
/// the pass's sets with new map seeds, each pass seating every set in the next
/// of its seat orders, so that SeatOrders passes make a balanced block of each
/// set: every entrant holds every seat, sits beside and across from every
/// other, and (each encounter's rounds turning the spawns) starts from every
/// spawn. Encounter i is the same whatever the number of encounters asked for.
class Schedule {
public:
    /// Asserts usable options.
    explicit Schedule(const ScheduleOptions& options);

    /// How many encounters it holds.
    int Size() const { return m_size; }
    /// Encounter `index`, 0 <= index < Size() (asserted).
    Encounter At(int index) const;
    /// Why a round said to be of encounter `encounter`, with this seating and
    /// map seed, is not one of this schedule's (an index out of range, another
    /// seating, another map seed: a round of another tournament); empty when it is.
    std::string Misfit(int encounter, const std::vector<int>& seating, std::uint64_t mapSeed) const;

private:
    std::vector<std::vector<int>> m_sets;  ///< the sets of one pass, at most 16 choose 4 of them
    int m_orders;
    int m_size = 0;
    std::uint64_t m_seed;
};

/// The whole schedule at once, for small tournaments and tests.
std::vector<Encounter> BuildSchedule(const ScheduleOptions& options);

/// The balanced block encounter `encounterIndex` belongs to, numbered from 0 in
/// the order their first encounters are played. Asserts usable options.
int BlockOf(const ScheduleOptions& options, int encounterIndex);

/// The spawn each seat takes in `round` (from 0): seat k takes spawn (k + round)
/// mod seats, as the engine seats players.
int SpawnOf(int seat, int round, int seats);

/// The encounters one machine plays when a tournament is split `count` ways:
/// the balanced blocks whose number mod count is `index`. Whole blocks, so that
/// a shard's own results carry no seat bias.
struct Shard {
    int index = 0;
    int count = 1;

    bool Contains(const ScheduleOptions& options, int encounterIndex) const {
        return BlockOf(options, encounterIndex) % count == index;
    }
    /// "I/N", as ParseShard reads it.
    std::string Text() const;
};

/// The indices of the shard's encounters among the first `total`, in order;
/// it looks only at those, so that thousands of shards stay cheap.
std::vector<int> ShardEncounters(const ScheduleOptions& options, const Shard& shard, int total);

/// Parses "I/N" with 0 <= I < N <= kMaxEncounters; std::nullopt and a reason
/// in `error` otherwise.
std::optional<Shard> ParseShard(const std::string& text, std::string& error);

/// A 64-bit FNV-1a hash of `text`, as 16 lowercase hex digits.
std::string HashText(const std::string& text);

/// The schedule, one encounter per line ("index: seating @ mapSeed"), followed
/// by `settings` (everything else that changes what is played: the entrants'
/// specs and the rules), hashed as HashText hashes that text, without making it.
/// Identical on every machine and every shard.
std::string ScheduleHash(const Schedule& schedule, const std::string& settings);

/// "12 encounters of 3 rounds: round-robin of 4 entrants, 3 seats, 4 encounters a pass" and the like.
std::string DescribeSchedule(const ScheduleOptions& options, int encounters);

/// The name of an encounter's folder under matches/: its index, padded so that folders sort in order.
std::string EncounterFolder(int encounter);

}  // namespace Arena
