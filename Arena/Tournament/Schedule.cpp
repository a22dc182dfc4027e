/*
 * Works out which entrants meet in which encounter, in what seats and on which map seed, and
 * splits the encounters among shards. A pass plays each entrant set once, and later passes go
 * through the sets' other seat orders. Schedule stores only the sets of one pass and derives an
 * encounter from its index, so Misfit can check a recorded one without building the rest. BlockOf
 * and ShardEncounters rest on the same index arithmetic as Schedule::At and must change together
 * with it. The remaining functions parse, hash and describe these values.
 */
#include "Tournament/Schedule.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>

#include <Marten/Assert.h>

#include "Engine/SplitMix64.h"

namespace Arena {

namespace {

/// Every `size`-subset of `pool`, in lexicographic order of positions.
std::vector<std::vector<int>> Subsets(const std::vector<int>& pool, int size) {
    std::vector<std::vector<int>> subsets;
    // Starts from the first positions 0, 1, ..., size - 1, so the pool must hold at least `size`
    // entries. ValidateScheduleOptions ensures that by refusing more players than entrants.
    std::vector<int> positions(static_cast<std::size_t>(size));
    for (int k = 0; k < size; ++k) {
        positions[static_cast<std::size_t>(k)] = k;
    }
    const int poolSize = static_cast<int>(pool.size());
    while (true) {
        std::vector<int> subset;
        for (int position : positions) {
            subset.push_back(pool[static_cast<std::size_t>(position)]);
        }
        subsets.push_back(std::move(subset));
        int k = size - 1;
        // Slot k can go no higher than poolSize - size + k, since the slots after it need room.
        // For 2 out of 4 the limits are 2 and 3, so after {0, 3} slot 1 is full, slot 0 moves to 1
        // and slot 1 restarts at 2, giving {1, 2}. When every slot is at its limit, k falls to -1
        // and the list is complete.
        while (k >= 0 && positions[static_cast<std::size_t>(k)] == poolSize - size + k) {
            --k;
        }
        if (k < 0) {
            return subsets;
        }
        ++positions[static_cast<std::size_t>(k)];
        for (int next = k + 1; next < size; ++next) {
            positions[static_cast<std::size_t>(next)] = positions[static_cast<std::size_t>(next - 1)] + 1;
        }
    }
}

// A gauntlet puts entrant 0 into every set and chooses only the others: 4 entrants and 3 players
// give {0, 1, 2}, {0, 1, 3} and {0, 2, 3}. The sets must come out ascending, because Schedule::At
// steps through the seat orders from the lowest one.
std::vector<std::vector<int>> PassSets(const ScheduleOptions& options) {
    std::vector<int> pool;
    for (int entrant = options.format == Format::GAUNTLET ? 1 : 0; entrant < options.entrants; ++entrant) {
        pool.push_back(entrant);
    }
    if (options.format == Format::ROUND_ROBIN) {
        return Subsets(pool, options.players);
    }
    std::vector<std::vector<int>> sets = Subsets(pool, options.players - 1);
    for (std::vector<int>& set : sets) {
        set.insert(set.begin(), 0);
    }
    return sets;
}

}  // namespace

const char* FormatName(Format format) {
    return format == Format::GAUNTLET ? "gauntlet" : "round-robin";
}

// The inverse of FormatName; the match is exact, so "Gauntlet" is refused.
std::optional<Format> ParseFormat(const std::string& word) {
    if (word == "round-robin") {
        return Format::ROUND_ROBIN;
    }
    if (word == "gauntlet") {
        return Format::GAUNTLET;
    }
    return std::nullopt;
}

// Returns the first fault found, or an empty string when the options hold. The limit of 4 players
// also keeps an encounter's rounds within the four round bits of RoundsAudit.
std::string ValidateScheduleOptions(const ScheduleOptions& options) {
    if (options.entrants < kMinEntrants || options.entrants > kMaxEntrants) {
        return "a tournament needs " + std::to_string(kMinEntrants) + " to " + std::to_string(kMaxEntrants) +
               " entrants, got " + std::to_string(options.entrants);
    }
    if (options.players < 2 || options.players > 4) {
        return "players per match must be 2 to 4, got " + std::to_string(options.players);
    }
    if (options.players > options.entrants) {
        return "players per match (" + std::to_string(options.players) + ") exceed the entrants (" +
               std::to_string(options.entrants) + ")";
    }
    if (options.encounters && *options.encounters < 1) {
        return "encounters must be at least 1, got " + std::to_string(*options.encounters);
    }
    return "";
}

int EncountersPerPass(const ScheduleOptions& options) {
    MARTEN_ASSERT(ValidateScheduleOptions(options).empty());
    // n choose k, exact in integers for the sizes allowed (at most 16 choose 4).
    const int n = options.format == Format::GAUNTLET ? options.entrants - 1 : options.entrants;
    // Must mirror PassSets, where a gauntlet's entrant 0 is fixed: the result has to equal the
    // number of sets built there, or BlockOf and Schedule::At would disagree about passes.
    const int k = options.format == Format::GAUNTLET ? options.players - 1 : options.players;
    long long count = 1;
    for (int i = 1; i <= k; ++i) {
        // Multiplying before dividing leaves no remainder, as each step yields a binomial
        // coefficient itself. For 16 choose 4 the count runs 13, 91, 455, 1820.
        count = count * (n - k + i) / i;
    }
    return static_cast<int>(count);
}

// The factorial of `players`: 2, 6 and 24 orders for 2, 3 and 4 seats.
int SeatOrders(int players) {
    MARTEN_ASSERT(players >= 1 && players <= 4);
    int orders = 1;
    for (int k = 2; k <= players; ++k) {
        orders *= k;
    }
    return orders;
}

Schedule::Schedule(const ScheduleOptions& options) : m_orders(SeatOrders(options.players)), m_seed(options.seed) {
    MARTEN_ASSERT(ValidateScheduleOptions(options).empty());
    m_sets = PassSets(options);
    // Without a set number the schedule is one pass. A given number may stop within a pass or run
    // over many.
    m_size = options.encounters.value_or(static_cast<int>(m_sets.size()));
}

// With 4 entrants in 2 seats a round-robin pass has 6 sets. Index 8 is then pass 1, set 2: {0, 3}
// turned once into {3, 0}. Pass 2 starts again at {0, 3}, as two seats have only two orders.
Encounter Schedule::At(int index) const {
    MARTEN_ASSERT(index >= 0 && index < m_size);
    const int perPass = static_cast<int>(m_sets.size());
    const int pass = index / perPass;
    Encounter encounter;
    encounter.index = index;
    encounter.seating = m_sets[static_cast<std::size_t>(index % perPass)];
    // The pass-th seat order of the set, counting in lexicographic order:
    // cyclic turns alone would keep each entrant across the board from the
    // same one in four-seat matches, with the same neighbours at every spawn.
    for (int turn = 0; turn < pass % m_orders; ++turn) {
        std::next_permutation(encounter.seating.begin(), encounter.seating.end());
    }
    // The seed depends on m_seed and the index alone, so shards get the same map for an encounter
    // whichever others they play. Another formula would make Misfit refuse rounds already
    // recorded.
    encounter.mapSeed = SplitMix64(m_seed ^ SplitMix64(static_cast<std::uint64_t>(index)));
    return encounter;
}

std::string Schedule::Misfit(int encounter, const std::vector<int>& seating, std::uint64_t mapSeed) const {
    // Has to come first, since At asserts the range.
    if (encounter < 0 || encounter >= m_size) {
        return "encounter " + std::to_string(encounter) + " is not scheduled (the schedule has " +
               std::to_string(m_size) + ")";
    }
    const Encounter scheduled = At(encounter);
    // Compares seat by seat, so the same entrants in another order are a misfit too.
    if (seating != scheduled.seating) {
        return "encounter " + std::to_string(encounter) + " is seated otherwise in this schedule";
    }
    if (mapSeed != scheduled.mapSeed) {
        return "encounter " + std::to_string(encounter) + " was played on map seed " + std::to_string(mapSeed) +
               ", this tournament's is " + std::to_string(scheduled.mapSeed);
    }
    return "";
}

std::vector<Encounter> BuildSchedule(const ScheduleOptions& options) {
    const Schedule schedule(options);
    std::vector<Encounter> encounters;
    encounters.reserve(static_cast<std::size_t>(schedule.Size()));
    for (int index = 0; index < schedule.Size(); ++index) {
        encounters.push_back(schedule.At(index));
    }
    return encounters;
}

// A block is one entrant set over a full cycle of seat orders. With 6 sets a pass and 2 orders,
// encounters 2 and 8 are both block 2, while 14, in pass 2, begins block 8.
int BlockOf(const ScheduleOptions& options, int encounterIndex) {
    MARTEN_ASSERT(encounterIndex >= 0);
    const int perPass = EncountersPerPass(options);
    const int pass = encounterIndex / perPass;
    return pass / SeatOrders(options.players) * perPass + encounterIndex % perPass;
}

// Takes every shard.count-th block, so shards of one count never overlap and together cover the
// schedule. The count must be at least 1, or the loop would not advance.
std::vector<int> ShardEncounters(const ScheduleOptions& options, const Shard& shard, int total) {
    const int perPass = EncountersPerPass(options);
    const int orders = SeatOrders(options.players);
    std::vector<int> encounters;
    for (int block = shard.index;; block += shard.count) {
        const int firstPass = block / perPass * orders;
        // firstPass never falls as the block grows, so once a cycle begins at or past `total`, no
        // later block can add anything.
        if (firstPass * perPass >= total) {
            break;
        }
        for (int pass = firstPass; pass < firstPass + orders; ++pass) {
            const int index = pass * perPass + block % perPass;
            // `total` may cut a cycle or a pass short, so each index is tested on its own.
            if (index < total) {
                encounters.push_back(index);
            }
        }
    }
    // Blocks yield their encounters out of order. For shard 1/4 of 24 encounters, with 6 sets and
    // 2 orders, they come as 1, 7, 5, 11, 15, 21.
    std::sort(encounters.begin(), encounters.end());
    return encounters;
}

int SpawnOf(int seat, int round, int seats) {
    MARTEN_ASSERT(seats > 0 && seat >= 0 && seat < seats && round >= 0);
    // Over `seats` rounds in a row each seat has each spawn once: seat 2 of 3 gets 2, 0, 1.
    return (seat + round) % seats;
}

std::string Shard::Text() const {
    return std::to_string(index) + "/" + std::to_string(count);
}

std::optional<Shard> ParseShard(const std::string& text, std::string& error) {
    const std::size_t slash = text.find('/');
    int index = -1;
    int count = 0;
    std::size_t used = 0;
    try {
        if (slash != std::string::npos) {
            const std::string indexText = text.substr(0, slash);
            const std::string countText = text.substr(slash + 1);
            index = std::stoi(indexText, &used);
            // From here `used` is a fault mark, 0 while all is well. stoi stops at the first
            // character it can't use, so comparing lengths refuses "1x/4" and "1/4/2".
            used = used == indexText.size() ? 0 : 1;
            std::size_t countUsed = 0;
            count = std::stoi(countText, &countUsed);
            used += countUsed == countText.size() ? 0 : 1;
        }
    } catch (const std::exception&) {
        used = 1;
    }
    // More shards than encounters would leave shards empty, and the block
    // arithmetic of ShardEncounters stays within int only up to that bound.
    if (slash == std::string::npos || used != 0 || count < 1 || count > kMaxEncounters || index < 0 || index >= count) {
        error = "expected I/N with 0 <= I < N <= " + std::to_string(kMaxEncounters) + ", got '" + text + "'";
        return std::nullopt;
    }
    return Shard{index, count};
}

namespace {

/// 64-bit FNV-1a, fed piece by piece.
class Fnv1a {
public:
    void Add(std::string_view text) {
        // The bytes must be unsigned: a negative char would be sign-extended and change the upper
        // bits of the hash.
        for (unsigned char c : text) {
            m_hash = (m_hash ^ c) * 0x100000001B3ull;
        }
    }
    std::string Digits() const {
        // Sixteen hex digits, zero-padded, and the terminating null.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(m_hash));
        return digits;
    }

private:
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

}  // namespace

std::string HashText(const std::string& text) {
    Fnv1a hash;
    hash.Add(text);
    return hash.Digits();
}

// Hashes the schedule as text, one line an encounter, such as "8: 3 0 @ " and the map seed, then
// the settings. Any change to this layout changes the hash of every schedule.
std::string ScheduleHash(const Schedule& schedule, const std::string& settings) {
    Fnv1a hash;
    std::string line;
    for (int index = 0; index < schedule.Size(); ++index) {
        const Encounter encounter = schedule.At(index);
        line = std::to_string(encounter.index) + ':';
        for (int entrant : encounter.seating) {
            line += ' ' + std::to_string(entrant);
        }
        line += " @ " + std::to_string(encounter.mapSeed) + '\n';
        hash.Add(line);
    }
    hash.Add(settings);
    return hash.Digits();
}

// `encounters` is the caller's number and need not be a full pass. The rounds are given as
// options.players because an encounter has one round per seat.
std::string DescribeSchedule(const ScheduleOptions& options, int encounters) {
    const int perPass = EncountersPerPass(options);
    std::ostringstream text;
    text << encounters << (encounters == 1 ? " encounter" : " encounters") << " of " << options.players
         << " rounds: " << FormatName(options.format) << " of " << options.entrants << " entrants, " << options.players
         << " seats, " << perPass << (perPass == 1 ? " encounter" : " encounters") << " a pass";
    return text.str();
}

std::string EncounterFolder(int encounter) {
    char text[16];
    // Five digits is a minimum: 7 gives "00007", and a longer number is written in full. Names
    // sort in encounter order up to 99999.
    std::snprintf(text, sizeof text, "%05d", encounter);
    return text;
}

}  // namespace Arena
