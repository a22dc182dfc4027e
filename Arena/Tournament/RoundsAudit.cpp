/*
 * Judges recorded rounds against a schedule and a shard and decides, copy by copy, which ones to
 * keep. Each encounter has one byte in m_state: the low four bits stand for its rounds, the high
 * four are flags. Note sets the round bits and Compare adds conflicts; the first IsWhole, Take or
 * Findings then freezes the audit, after which Note and Compare assert. Take uses the round bits
 * up as it accepts copies, and Findings turns the gathered counts and lists into messages.
 */
#include "Tournament/RoundsAudit.h"

#include <Marten/Assert.h>

namespace Arena {

namespace {

/// Encounters and conflicts are named one by one up to this many.
constexpr std::size_t kNamed = 12;

// Picks the form by count; `one` and `many` carry the verb too, so that 1 gives "1 round appears"
// and 3 gives "3 rounds appear".
std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// m_state is sized from m_schedule.Size(), which works because m_schedule is declared, and so
// initialised, before it.
RoundsAudit::RoundsAudit(const ScheduleOptions& options, const Shard& shard)
    : m_schedule(options),
      m_options(options),
      m_shard(shard),
      m_seats(options.players),
      m_state(static_cast<std::size_t>(m_schedule.Size()), 0) {}

void RoundsAudit::Note(const RoundRecord& round, const std::string& where) {
    MARTEN_ASSERT(!m_frozen);
    // Misfit also checks the encounter's range, so it must pass before round.encounter may index
    // m_state.
    std::string misfit = m_schedule.Misfit(round.encounter, round.Seating(), round.mapSeed);
    if (misfit.empty() && !m_shard.Contains(m_options, round.encounter)) {
        misfit = "encounter " + std::to_string(round.encounter) + " is not one of shard " + m_shard.Text() + "'s";
    }
    if (!misfit.empty()) {
        // Only the first misfit keeps its text; later ones are just counted. None touches m_state,
        // so a misfit can't complete an encounter.
        if (m_misfits++ == 0) {
            m_firstMisfit = where + ": " + misfit;
        }
        return;
    }
    std::uint8_t& state = m_state[static_cast<std::size_t>(round.encounter)];
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << round.round);
    // Each copy after the first counts, so a round read three times adds 2 to m_repeats.
    if ((state & bit) != 0) {
        state |= kRepeated;
        ++m_repeats;
    }
    state |= bit;
}

void RoundsAudit::NoteTornLastLine(const std::filesystem::path& file) {
    m_tornFiles.push_back(file);
}

void RoundsAudit::Compare(const RoundRecord& round, const std::string& where) {
    MARTEN_ASSERT(!m_frozen);
    // An encounter of another shard passes Misfit here, but Note never set kRepeated for it, so it
    // is left out too.
    if (!m_schedule.Misfit(round.encounter, round.Seating(), round.mapSeed).empty() ||
        (m_state[static_cast<std::size_t>(round.encounter)] & kRepeated) == 0) {
        return;
    }
    // RoundToJson writes its keys in a fixed order, so equal rounds give equal text. kRepeated
    // belongs to the encounter, so its unrepeated rounds are stored here as well; they meet no
    // second copy and raise no conflict.
    const std::string line = RoundToJson(round).dump();
    const auto [first, added] = m_firstCopies.try_emplace({round.encounter, round.round}, line, where);
    if (!added && first->second.first != line) {
        m_state[static_cast<std::size_t>(round.encounter)] |= kConflict;
        m_conflicts.push_back("encounter " + std::to_string(round.encounter) + " round " + std::to_string(round.round) +
                              " appears twice with different content (" + first->second.second + " and " + where +
                              ")");
    }
}

void RoundsAudit::Freeze() {
    if (m_frozen) {
        return;
    }
    m_frozen = true;
    m_firstCopies.clear();
    // With three seats AllRounds() is 0b0111: bits 0b0111 without a conflict make the encounter
    // whole, 0b0101 makes it half-played. kRepeated doesn't count against it, and an encounter
    // with no rounds is neither. Conflicting ones are skipped because Findings reports them from
    // m_conflicts.
    for (std::size_t encounter = 0; encounter < m_state.size(); ++encounter) {
        std::uint8_t& state = m_state[encounter];
        const std::uint8_t rounds = state & kRoundBits;
        if (rounds == AllRounds() && (state & (kConflict | kDropped)) == 0) {
            state |= kWhole;
        } else if (rounds != 0 && (state & kConflict) == 0) {
            // The count goes on past kNamed while the list stops there; Findings needs both to say
            // "and N more".
            if (m_halfPlayed++ < static_cast<int>(kNamed)) {
                m_firstHalfPlayed.push_back(static_cast<int>(encounter));
            }
        }
    }
}

bool RoundsAudit::IsWhole(int encounter) {
    Freeze();
    return encounter >= 0 && encounter < m_schedule.Size() &&
           (m_state[static_cast<std::size_t>(encounter)] & kWhole) != 0;
}

void RoundsAudit::Drop(int encounter, const std::string& reason) {
    MARTEN_ASSERT(IsWhole(encounter));
    std::uint8_t& state = m_state[static_cast<std::size_t>(encounter)];
    // Clearing kWhole makes Take refuse the rounds from here on. Copies already taken stay taken,
    // so an encounter has to be dropped before pass 3 reaches it.
    state = static_cast<std::uint8_t>((state & ~kWhole) | kDropped);
    m_dropped.emplace_back(encounter, reason);
}

bool RoundsAudit::Take(const RoundRecord& round) {
    Freeze();
    if (!m_schedule.Misfit(round.encounter, round.Seating(), round.mapSeed).empty()) {
        return false;
    }
    std::uint8_t& state = m_state[static_cast<std::size_t>(round.encounter)];
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << round.round);
    if ((state & kWhole) == 0 || (state & bit) == 0) {
        return false;
    }
    // Using the bit up refuses any later copy: 0b10000111 becomes 0b10000101 once round 1 is
    // taken. kWhole stays, so IsWhole still holds, but a second run of pass 3 would get nothing.
    state = static_cast<std::uint8_t>(state & ~bit);
    return true;
}

std::vector<std::string> RoundsAudit::Findings(const std::string& fate) {
    Freeze();
    std::vector<std::string> findings;
    for (const std::filesystem::path& file : m_tornFiles) {
        findings.push_back(file.string() + ": the last line was cut short, as a stopped run leaves it; it is dropped");
    }
    const int conflicts = static_cast<int>(m_conflicts.size());
    // Compare's conflicts are among the repeats Note counted, so the difference is the harmless
    // copies. With three copies of which only the last differs, 2 repeats less 1 conflict leave 1.
    if (m_repeats > conflicts) {
        findings.push_back(Plural(m_repeats - conflicts, "round appears", "rounds appear") +
                           " more than once with the same content, as two arenas writing one folder leave them; "
                           "one copy of each is kept");
    }
    // Conflicts are listed by round, so one encounter can take several of these lines. 15
    // conflicts give 12 lines and then "3 more rounds appear".
    for (std::size_t index = 0; index < m_conflicts.size() && index < kNamed; ++index) {
        findings.push_back(m_conflicts[index] + ": a fault; the encounter's rounds are dropped and it is " + fate);
    }
    if (m_conflicts.size() > kNamed) {
        findings.push_back(Plural(conflicts - static_cast<int>(kNamed), "more round appears", "more rounds appear") +
                           " twice with different content; their encounters' rounds are dropped and they are " + fate);
    }
    if (m_halfPlayed > 0) {
        std::string named;
        for (const int encounter : m_firstHalfPlayed) {
            named += (named.empty() ? "" : ", ") + std::to_string(encounter);
        }
        if (m_halfPlayed > static_cast<int>(kNamed)) {
            named += " and " + std::to_string(m_halfPlayed - static_cast<int>(kNamed)) + " more";
        }
        const char* dropped =
            m_halfPlayed == 1 ? "its rounds are dropped and it is " : "their rounds are dropped and they are ";
        findings.push_back(Plural(m_halfPlayed, "encounter was", "encounters were") + " played in part (" + named +
                           "): " + dropped + fate);
    }
    for (std::size_t index = 0; index < m_dropped.size() && index < kNamed; ++index) {
        findings.push_back("encounter " + std::to_string(m_dropped[index].first) + ": " + m_dropped[index].second +
                           "; its rounds are dropped and it is " + fate);
    }
    if (m_dropped.size() > kNamed) {
        findings.push_back(Plural(static_cast<int>(m_dropped.size() - kNamed), "more encounter", "more encounters") +
                           " for the same reasons; their rounds are dropped and they are " + fate);
    }
    return findings;
}

}  // namespace Arena
