/*
 * Reports how far a match is, in one of two ways fixed at construction: a bar redrawn in place on
 * a terminal, or a plain line per finished round on other streams. OnMatchStart comes first, since
 * the later callbacks draw from the names and round count it stores. m_done counts finished
 * rounds, and m_drawn remembers that a bar stands on the current line, which decides how a notice
 * or the match end treats that line.
 */
#include "Match/ProgressBar.h"

namespace Arena {

namespace {

constexpr int kBarWidth = 30;
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}

std::string ProgressBar::Render(int done, int total, int width) {
    // Integer division rounds down: 1 of 7 rounds over 30 cells fills 30 / 7 = 4. A total of zero
    // gives a full bar instead of a division by zero.
    const int filled = total > 0 ? done * width / total : width;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '-') + "] " + std::to_string(done) + "/" +
           std::to_string(total) + " rounds";
}

void ProgressBar::OnMatchStart(const std::vector<std::string>& names, int rounds) {
    m_names = names;
    m_rounds = rounds;
    m_done = 0;
}

void ProgressBar::OnRoundStart(const GameState&) {
    if (m_terminal) {
        Draw(0);
    }
}

void ProgressBar::OnTick(const GameState& state, const TickEvents&, const std::vector<ChatLine>&) {
    // Redrawing every tenth tick keeps the terminal cheap in fast matches.
    if (m_terminal && state.tick % 10 == 0) {
        Draw(state.tick);
    }
}

void ProgressBar::OnRoundEnd(const GameState& state, std::optional<int> winner) {
    ++m_done;
    if (m_terminal) {
        Draw(0);
        return;
    }
    m_out << "Round " << m_done << "/" << m_rounds << ": "
          << (winner ? PlayerName(*winner) + " won" : std::string("a draw")) << " after " << state.tick << " ticks\n"
          << std::flush;
}

void ProgressBar::OnNotice(const std::string& text) {
    if (m_terminal && m_drawn) {
        // The notice takes over the bar's line and the bar is drawn again below it, without tick
        // text until OnTick next draws.
        m_out << kClearLine << text << "\n";
        Draw(0);
        return;
    }
    m_out << text << "\n" << std::flush;
}

void ProgressBar::OnMatchEnd() {
    if (m_terminal && m_drawn) {
        m_out << "\n" << std::flush;
        m_drawn = false;
    }
}

void ProgressBar::Draw(int tick) {
    m_out << kClearLine << Render(m_done, m_rounds, kBarWidth);
    if (m_done < m_rounds && tick > 0) {
        m_out << "  round " << m_done + 1 << " tick " << tick;
    }
    m_out << std::flush;
    m_drawn = true;
}

std::string ProgressBar::PlayerName(int id) const {
    const std::string name = id >= 1 && static_cast<std::size_t>(id) <= m_names.size()
                                 ? m_names[static_cast<std::size_t>(id - 1)]
                                 : std::string("?");
    return "player " + std::to_string(id) + " (" + name + ")";
}

}  // namespace Arena
