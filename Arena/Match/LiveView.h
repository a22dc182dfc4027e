#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "Match/MatchObserver.h"

namespace Arena {

/// A terminal's size in character cells; 0 where it is not known.
struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

/// Draws the match in a terminal as it is played: the map with players 1-4,
/// bombs and blasts, the players, and the latest chat and notices below. Each
/// frame overwrites the last in place on the alternate screen with the cursor
/// hidden; the terminal is given back on OnMatchEnd, Restore or destruction.
class LiveView : public MatchObserver {
public:
    /// Chat and notice lines kept below the map.
    static constexpr std::size_t kLogLines = 6;

    /// `out` must outlive the view.
    explicit LiveView(std::ostream& out);
    ~LiveView() override;
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    /// One frame as lines of text with colour codes, without cursor movement.
    /// In a `terminal` of known size the frame fits it: the board is cut to
    /// what fits, the first line says so, and the chat gives way first.
    static std::vector<std::string> RenderFrame(const GameState& state, const std::vector<Position>& blasts,
                                                const std::vector<std::string>& names, int rounds,
                                                const std::deque<std::string>& log, TerminalSize terminal = {});

    void OnMatchStart(const std::vector<std::string>& names, int rounds) override;
    void OnRoundStart(const GameState& state) override;
    void OnTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) override;
    void OnRoundEnd(const GameState& state, std::optional<int> winner) override;
    void OnNotice(const std::string& text) override;
    void OnMatchEnd() override;

    /// Shows the cursor and leaves the alternate screen; does nothing when the
    /// view never took the screen or gave it back already.
    void Restore();

private:
    void Draw(const GameState& state, const std::vector<Position>& blasts);
    void AddLog(std::string line);
    std::string PlayerName(int id) const;

    std::ostream& m_out;
    bool m_active = false;
    std::vector<std::string> m_names;
    int m_rounds = 0;
    std::deque<std::string> m_log;
};

}  // namespace Arena
