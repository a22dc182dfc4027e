#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Match/MatchObserver.h"

namespace Arena {

/// Shows how far a match is: on a terminal a bar over the rounds, redrawn in
/// place; elsewhere (a log, a pipe) one line per finished round.
class ProgressBar : public MatchObserver {
public:
    /// `out` must outlive the bar.
    ProgressBar(std::ostream& out, bool terminal);

    /// The bar for `done` of `total` rounds, `width` cells wide, e.g. "[######----] 3/5 rounds".
    static std::string Render(int done, int total, int width);

    void OnMatchStart(const std::vector<std::string>& names, int rounds) override;
    void OnRoundStart(const GameState& state) override;
    void OnTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) override;
    void OnRoundEnd(const GameState& state, std::optional<int> winner) override;
    void OnNotice(const std::string& text) override;
    void OnMatchEnd() override;

private:
    void Draw(int tick);
    std::string PlayerName(int id) const;

    std::ostream& m_out;
    bool m_terminal;
    std::vector<std::string> m_names;
    int m_rounds = 0;
    int m_done = 0;
    bool m_drawn = false;
};

}  // namespace Arena
