#pragma once

#include "Engine/GameEngine.h"
#include "Engine/GameState.h"
#include "Record/ReplayFormat.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Arena {

/// A replay line that cannot be read, or that comes out of place.
struct ReplayFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// One player's action in a tick line. Version 1 does not record whether the
/// rules accepted it.
struct RecordedAction {
    int id = 0;
    Action action = Action::NONE;
    std::optional<bool> valid;

    friend bool operator==(const RecordedAction&, const RecordedAction&) = default;
};

/// What a tick line says happened in the tick, beside the state after it.
struct RecordedTick {
    int tick = 0;
    std::vector<RecordedAction> actions;  ///< in id order, players without an action left out
    std::vector<ChatLine> chat;
    std::vector<Position> blasts;
    std::vector<Death> deaths;
};

struct RecordedRoundEnd {
    int round = 0;
    int ticks = 0;
    std::optional<int> winner;
};

/// Reads a replay.jsonl line by line, of any version it knows, and keeps the
/// recorded state of the round: the full board of the last tick read, rebuilt
/// from the changes a compact replay holds. Lines must come in the order the
/// writer writes them; anything else is reported as a ReplayFormatError.
class ReplayReader {
public:
    enum class LineType { HEADER, ROUND, TICK, ROUND_END, END };

    /// Reads the next line. Throws ReplayFormatError (or nlohmann::json's
    /// exceptions for values of the wrong type) on a line it cannot use; the
    /// reader is not to be used after that.
    LineType Read(const nlohmann::json& line);

    int Version() const { return m_version; }
    const ReplayHeader& Header() const { return m_header; }
    bool HasHeader() const { return m_version != 0; }
    bool InRound() const { return m_inRound; }
    bool Finished() const { return m_finished; }
    int RoundsDone() const { return m_roundsDone; }
    /// The map seed of the last round line.
    std::uint64_t RoundSeed() const { return m_roundSeed; }
    /// The state after the last round or tick line, as the replay records it.
    const GameState& State() const { return m_state; }
    const RecordedTick& LastTick() const { return m_tick; }
    const RecordedRoundEnd& LastRoundEnd() const { return m_roundEnd; }
    /// The end line's results (null before it).
    const nlohmann::json& Results() const { return m_results; }

private:
    void ReadHeader(const nlohmann::json& line);
    void ReadRound(const nlohmann::json& line);
    void ReadTick(const nlohmann::json& line);
    void ReadFullTick(const nlohmann::json& line);
    void ReadCompactTick(const nlohmann::json& line);
    void ReadRoundEnd(const nlohmann::json& line);
    void ReadMap(const nlohmann::json& rows);
    void ReadPlayers(const nlohmann::json& players);
    int PlayerId(const nlohmann::json& value) const;

    int m_version = 0;
    ReplayHeader m_header;
    bool m_inRound = false;
    bool m_finished = false;
    int m_roundsDone = 0;
    std::uint64_t m_roundSeed = 0;
    GameState m_state;
    RecordedTick m_tick;
    RecordedRoundEnd m_roundEnd;
    nlohmann::json m_results;
};

}  // namespace Arena
