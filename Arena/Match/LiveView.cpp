/*
 * Paints a running match on a terminal, one whole frame per drawing. The match callbacks feed it:
 * the start stores names and round count, the first round takes the screen, and ticks and round
 * ends add to a short log and redraw. Layout is kept apart from output: a static function turns a
 * state into lines with colour codes, and the drawing step adds cursor movement and writes them. A
 * flag records whether the screen is taken, which decides where notices go and lets the terminal
 * be given back more than once without harm.
 */
#include "Match/LiveView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace Arena {

namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[2J";
// Undoes kEnterScreen in reverse, with the colour reset first so that none leaks into the shell's
// own screen.
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearToLineEnd = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kWallColour = "\x1b[2m";
constexpr const char* kBombColour = "\x1b[1;31m";
constexpr const char* kBlastColour = "\x1b[1;33;41m";
constexpr const char* kPlayerColours[] = {"\x1b[1;36m", "\x1b[1;35m", "\x1b[1;32m", "\x1b[1;33m"};
constexpr char kBombGlyph = 'o';
constexpr char kBlastGlyph = '*';

const char* PlayerColour(int id) {
    // Ids outside 1 to 4 borrow the nearest colour, which keeps the index inside the table.
    return kPlayerColours[static_cast<std::size_t>(std::clamp(id, 1, 4) - 1)];
}

/// Appends a glyph, switching colour only where it changes, which keeps frames small.
void Put(std::string& line, const char*& current, const char* colour, char glyph) {
    // Compares addresses, not text, so callers pass the constants above; another copy of the same
    // code would only be written again.
    if (colour != current) {
        line += colour;
        current = colour;
    }
    line += glyph;
}

/// `line` cut to `columns` visible characters; colour codes take no room.
std::string ClipVisible(const std::string& line, int columns) {
    std::string clipped;
    int visible = 0;
    for (std::size_t index = 0; index < line.size(); ++index) {
        if (line[index] == '\x1b' && index + 1 < line.size() && line[index + 1] == '[') {
            // Looks for the letter that ends the code. For "\x1b[1;36m" at index 0 the search
            // starts at 2 and finds 'm' at 6; index becomes 6 and the loop moves on to 7. A code
            // without an end is copied up to the end of the line.
            const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", index + 2);
            const std::size_t stop = end == std::string::npos ? line.size() : end + 1;
            clipped.append(line, index, stop - index);
            index = stop - 1;
            continue;
        }
        // Tested before appending, so a line of exactly `columns` characters keeps its trailing
        // colour codes; the reset is added only when something is cut.
        if (visible == columns) {
            return clipped + kReset;
        }
        clipped += line[index];
        ++visible;
    }
    return clipped;
}

// Zeros, when stdout is no terminal or the query fails, make RenderFrame treat the size as
// unlimited.
TerminalSize StdoutSize() {
    winsize size{};
    if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        return {size.ws_row, size.ws_col};
    }
    return {};
}

}  // namespace

LiveView::LiveView(std::ostream& out) : m_out(out) {}

LiveView::~LiveView() {
    Restore();
}

std::vector<std::string> LiveView::RenderFrame(const GameState& state, const std::vector<Position>& blasts,
                                               const std::vector<std::string>& names, int rounds,
                                               const std::deque<std::string>& log, TerminalSize terminal) {
    constexpr int kUnlimited = std::numeric_limits<int>::max();
    const int columns = terminal.columns > 0 ? terminal.columns : kUnlimited;
    // Every line ends in a line feed, so a frame as tall as the terminal would
    // scroll the first line, the one with the tick, off the top.
    const int room = terminal.rows > 0 ? terminal.rows - 1 : kUnlimited;
    // The tick line above, a blank line and the legend below; a board cut to
    // the terminal gets a line more that says so.
    constexpr int kAroundBoard = 3;
    const bool fits = room == kUnlimited || (state.height + kAroundBoard <= room && state.width <= columns);
    // With 24 rows, room is 23. A board 20 high just fits (20 + 3); one 30 high is cut to 23 - 3 -
    // 1 = 19, and tick line, cut notice, 19 rows, blank line and legend fill the 23.
    const int shownHeight = std::clamp(fits ? state.height : room - kAroundBoard - 1, 1, state.height);
    const int shownWidth = std::min(state.width, columns);
    std::vector<std::string> lines;
    lines.push_back("round " + std::to_string(state.round + 1) + "/" + std::to_string(rounds) + "  tick " +
                    std::to_string(state.tick));
    if (!fits) {
        lines.push_back("board cut to " + std::to_string(shownWidth) + "x" + std::to_string(shownHeight) + " of " +
                        std::to_string(state.width) + "x" + std::to_string(state.height) + ": enlarge the terminal");
    }
    for (int y = 0; y < shownHeight; ++y) {
        std::string line;
        const char* current = kReset;
        for (int x = 0; x < shownWidth; ++x) {
            const Position position{x, y};
            const PlayerState* player = state.PlayerAt(position);
            // The order decides what shows on a shared cell: a blast covers a player, and a player
            // covers the bomb under it.
            if (std::find(blasts.begin(), blasts.end(), position) != blasts.end()) {
                Put(line, current, kBlastColour, kBlastGlyph);
            } else if (player != nullptr) {
                Put(line, current, PlayerColour(player->id), static_cast<char>('0' + player->id));
            } else if (state.BombAt(position) != nullptr) {
                Put(line, current, kBombColour, kBombGlyph);
            } else {
                const char tile = state.TileAt(position);
                Put(line, current, tile == kWall ? kWallColour : kReset, tile);
            }
        }
        // Without the reset, a row ending in a blast would carry its red background into the
        // clearing of the rest of the line.
        if (current != kReset) {
            line += kReset;
        }
        lines.push_back(std::move(line));
    }
    lines.emplace_back();
    std::string legend;
    for (const PlayerState& player : state.players) {
        const std::size_t index = static_cast<std::size_t>(player.id - 1);
        legend += PlayerColour(player.id) + std::to_string(player.id) + kReset + " " +
                  (index < names.size() ? names[index] : std::string()) + (player.alive ? "" : " (out)") + "   ";
    }
    lines.push_back(legend);
    // The extra 1 is the blank line before the log. With room 23 and a board 13 high, 16 lines are
    // already used, which leaves 6 for the log. The result can be zero or negative on a small
    // terminal, and the log is then left out.
    const long long logRoom = room == kUnlimited ? kUnlimited : room - static_cast<long long>(lines.size()) - 1;
    if (logRoom > 0) {
        lines.emplace_back();
        const std::size_t shown = std::min(log.size(), static_cast<std::size_t>(logRoom));
        // Taken from the back, so the newest lines stay when not all fit.
        lines.insert(lines.end(), log.end() - static_cast<std::ptrdiff_t>(shown), log.end());
    }
    // Done last, so that the legend and the log are cut too: a line that wrapped would take two
    // rows and upset the row count above.
    if (columns != kUnlimited) {
        for (std::string& line : lines) {
            line = ClipVisible(line, columns);
        }
    }
    return lines;
}

void LiveView::OnMatchStart(const std::vector<std::string>& names, int rounds) {
    m_names = names;
    m_rounds = rounds;
}

void LiveView::OnRoundStart(const GameState& state) {
    // The screen is taken at the first round rather than at match start, so notices from before it
    // stay in the terminal's normal scrollback.
    if (!m_active) {
        m_out << kEnterScreen;
        m_active = true;
    }
    Draw(state, {});
}

void LiveView::OnTick(const GameState& state, const TickEvents& events, const std::vector<ChatLine>& chat) {
    // Logged before drawing, so that chat appears in the frame of its own tick.
    for (const ChatLine& line : chat) {
        AddLog(PlayerName(line.id) + ": " + line.text);
    }
    Draw(state, events.blasts);
}

void LiveView::OnRoundEnd(const GameState& state, std::optional<int> winner) {
    AddLog("round " + std::to_string(state.round + 1) + ": " +
           (winner ? PlayerName(*winner) + " won" : std::string("a draw")) + " after " + std::to_string(state.tick) +
           " ticks");
    Draw(state, {});
}

void LiveView::OnNotice(const std::string& text) {
    // While the view does not hold the screen, a notice is plain output. Otherwise it waits in the
    // log for the next frame, since printing it here would break the picture.
    if (!m_active) {
        m_out << text << "\n" << std::flush;
        return;
    }
    AddLog(text);
}

void LiveView::OnMatchEnd() {
    Restore();
}

void LiveView::Restore() {
    if (m_active) {
        m_out << kLeaveScreen << std::flush;
        m_active = false;
    }
}

void LiveView::Draw(const GameState& state, const std::vector<Position>& blasts) {
    // The frame is built whole and written in one go, over the old one. Clearing only the
    // leftovers of each line and the area below avoids the flicker of blanking the screen first.
    std::string frame = kHome;
    for (const std::string& line : RenderFrame(state, blasts, m_names, m_rounds, m_log, StdoutSize())) {
        frame += line;
        frame += kClearToLineEnd;
        frame += '\n';
    }
    frame += kClearBelow;
    m_out << frame << std::flush;
}

void LiveView::AddLog(std::string line) {
    m_log.push_back(std::move(line));
    while (m_log.size() > kLogLines) {
        m_log.pop_front();
    }
}

std::string LiveView::PlayerName(int id) const {
    const std::size_t index = static_cast<std::size_t>(id - 1);
    // An id of 0 wraps round to a huge index; both tests together turn any id without a name into
    // "?".
    return std::to_string(id) + " " + (id >= 1 && index < m_names.size() ? m_names[index] : std::string("?"));
}

}  // namespace Arena
