/*
 * Checks what a person sees of a running match, from single frames up to the real program on a
 * terminal. The frame tests call RenderFrame and compare its lines as plain text, the screen test
 * lets a LiveView write to a string stream, and the terminal tests run the arena under a
 * pseudo-terminal through TerminalRun. StripEscapes makes drawn text comparable, and SmallState is
 * the board that several tests draw. Where the screen is taken over, the order matters: enter it,
 * draw frames, then restore it with no frame after that. The progress bar, which reports rounds
 * instead of frames, is tested here too.
 */
#include "Match/LiveView.h"

#include <gtest/gtest.h>

#include <pty.h>

#include <regex>
#include <sstream>

#include "Arena/ArenaProcess.h"
#include "Match/ProgressBar.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;

// Switches to the terminal's alternate screen, which leaves the normal screen and its contents
// untouched.
constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kHideCursor = "\x1b[?25l";
// Shows the cursor again and then leaves the alternate screen. As one string it is found only if
// the two codes follow each other directly, in this order.
constexpr const char* kRestore = "\x1b[?25h\x1b[?1049l";
// Moves the cursor to the top left. The tests take its last occurrence as the start of the last
// frame.
constexpr const char* kHome = "\x1b[H";

// Removes sequences of ESC, a bracket, parameters and a final letter, such as colours and cursor
// moves. Carriage returns go too, because a terminal turns each newline into a carriage return and
// a newline, and the expected text has newlines only.
std::string StripEscapes(const std::string& text) {
    static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
    std::string plain = std::regex_replace(text, escape, "");
    std::erase(plain, '\r');
    return plain;
}

// A 7 by 5 board with its tiles in one string, row after row: the tile at (x, y) is at y * 7 + x,
// so the # at (4, 1) is character 11. Player 3 is dead, to show that the dead are not drawn.
GameState SmallState() {
    GameState state;
    state.width = 7;
    state.height = 5;
    state.tiles =
        "+++++++"
        "+...#.+"
        "+.+.+.+"
        "+.....+"
        "+++++++";
    state.players = {{1, {1, 1}, true}, {2, {5, 3}, true}, {3, {3, 3}, false}};
    state.bombs = {{{3, 1}, 4, 1}};
    // Rounds count from 0 in the state, so this one is shown as round 2.
    state.round = 1;
    state.tick = 17;
    return state;
}

TEST(LiveViewFrame, DrawsPlayersBombsAndBlastsOverTheMap) {
    const std::vector<std::string> lines =
        LiveView::RenderFrame(SmallState(), {{1, 3}, {2, 3}}, {"Tulip", "simple", "gone"}, 3, {"1 Tulip: hi"});
    std::vector<std::string> plain;
    for (const std::string& line : lines) {
        plain.push_back(StripEscapes(line));
    }
    ASSERT_GE(plain.size(), 6U);
    EXPECT_EQ(plain[0], "round 2/3  tick 17");
    EXPECT_EQ(plain[1], "+++++++");
    EXPECT_EQ(plain[2], "+1.o#.+") << "player 1 and the bomb";
    EXPECT_EQ(plain[3], "+.+.+.+");
    EXPECT_EQ(plain[4], "+**..2+") << "blast tiles and player 2; the dead player 3 is not drawn";
    // The lines below the board are joined into one text, so the checks do not depend on which
    // line holds a name or a message.
    const std::string rest = [&plain] {
        std::string text;
        for (std::size_t index = 6; index < plain.size(); ++index) {
            text += plain[index] + "\n";
        }
        return text;
    }();
    EXPECT_NE(rest.find("1 Tulip"), std::string::npos) << rest;
    EXPECT_NE(rest.find("3 gone (out)"), std::string::npos) << rest;
    EXPECT_NE(rest.find("1 Tulip: hi"), std::string::npos) << rest;
}

TEST(LiveViewFrame, ABlastCoversAPlayerOnItsTile) {
    // Player 2 stands at (5, 3), so a 2 in place of the * would mean players are drawn over
    // blasts.
    const std::vector<std::string> lines = LiveView::RenderFrame(SmallState(), {{5, 3}}, {"a", "b", "c"}, 1, {});
    EXPECT_EQ(StripEscapes(lines[4]), "+....*+");
}

TEST(LiveViewFrame, FitsTheTerminalKeepingTheTickLineAndSayingWhatIsCut) {
    GameState large;
    large.width = 61;
    large.height = 41;
    for (int y = 0; y < large.height; ++y) {
        for (int x = 0; x < large.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == large.width - 1 || y == large.height - 1;
            large.tiles += edge ? '+' : '.';
        }
    }
    large.players = {{1, {1, 1}, true}, {2, {59, 39}, true}};
    large.tick = 9;
    struct Case {
        // A reference, so the states must outlive the table of cases; both are locals declared
        // before it.
        const GameState& state;
        TerminalSize terminal;
        const char* title;
        const char* cut;        ///< the start of the line that says the board is cut; empty when it is whole
        std::size_t boardRows;  ///< the last line of the board
    };
    const GameState small = SmallState();
    const std::vector<Case> cases = {
        {large, {24, 80}, "round 1/3  tick 9", "board cut to 61x19 of 61x41: enlarge the terminal", 20},
        {large, {60, 40}, "round 1/3  tick 9", "board cut to 40x41 of 61x41", 42},
        {large, {0, 0}, "round 1/3  tick 9", "", 41},
        {small, {24, 80}, "round 2/3  tick 17", "", 5},
    };
    // As much log as the view keeps, each line wider than either terminal, so that both height and
    // width are put under pressure.
    const std::deque<std::string> log(LiveView::kLogLines, std::string(120, 'x'));
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.title) + ", terminal " + std::to_string(test.terminal.rows) + " rows x " +
                     std::to_string(test.terminal.columns) + " columns");
        const std::vector<std::string> lines =
            LiveView::RenderFrame(test.state, {}, {"a-long-name-for-a-bot", "b"}, 3, log, test.terminal);
        EXPECT_EQ(StripEscapes(lines[0]), test.title);
        if (*test.cut != '\0') {
            // Only the start is compared, because the notice is itself cut to the width: its 49
            // characters do not fit into 40 columns, so that case gives just the first 27.
            EXPECT_EQ(StripEscapes(lines[1]).rfind(test.cut, 0), 0u) << StripEscapes(lines[1]);
        }
        // Each board row begins with the wall's +, even when cut on the right, and nothing below
        // the board does. That tells where the board ends.
        EXPECT_EQ(StripEscapes(lines[test.boardRows]).substr(0, 1), "+");
        EXPECT_NE(StripEscapes(lines[test.boardRows + 1]).substr(0, 1), "+") << "the board ends there";
        if (test.terminal.rows > 0) {
            // Strictly fewer lines than rows, because a newline after a line in the bottom row
            // would scroll the screen.
            EXPECT_LT(lines.size(), static_cast<std::size_t>(test.terminal.rows)) << "nothing scrolls";
            for (const std::string& line : lines) {
                // Measured without escapes, which take up no columns.
                EXPECT_LE(StripEscapes(line).size(), static_cast<std::size_t>(test.terminal.columns)) << line;
            }
        }
    }
}

TEST(LiveViewScreen, TakesTheScreenOnceAndGivesItBack) {
    std::ostringstream out;
    {
        // The inner scope ends the view's life before the text is read, since its destructor
        // writes the restoring codes.
        LiveView view(out);
        view.OnNotice("before the match");
        view.OnMatchStart({"a", "b", "c"}, 1);
        view.OnRoundStart(SmallState());
        view.OnTick(SmallState(), TickEvents{}, {{2, "hello"}});
        view.OnNotice("player 3 left");
        view.OnTick(SmallState(), TickEvents{}, {});
    }
    const std::string text = out.str();
    EXPECT_EQ(text.find("before the match\n"), 0U);
    const std::size_t enter = text.find(kEnterScreen);
    ASSERT_NE(enter, std::string::npos);
    // Two ticks are drawn, but the screen is entered once.
    EXPECT_EQ(text.find(kEnterScreen, enter + 1), std::string::npos);
    EXPECT_NE(text.find(kHideCursor), std::string::npos);
    EXPECT_NE(text.find("2 b: hello"), std::string::npos);
    EXPECT_NE(text.find("player 3 left"), std::string::npos);
    const std::size_t restore = text.rfind(kRestore);
    ASSERT_NE(restore, std::string::npos) << "destruction gives the terminal back";
    // The restoring codes are the very last thing written.
    EXPECT_EQ(restore + std::string(kRestore).size(), text.size());
    // This also fails if no frame was drawn, since rfind then gives npos, the largest value.
    EXPECT_LT(text.rfind(kHome), restore);
}

TEST(ProgressBarView, RendersTheShareOfRoundsPlayed) {
    EXPECT_EQ(ProgressBar::Render(0, 4, 8), "[--------] 0/4 rounds");
    // One round of four on a bar 8 wide fills 1 * 8 / 4 = 2 places.
    EXPECT_EQ(ProgressBar::Render(1, 4, 8), "[##------] 1/4 rounds");
    EXPECT_EQ(ProgressBar::Render(4, 4, 8), "[########] 4/4 rounds");
}

// The state's round stays 1 in both calls of OnRoundEnd, yet the lines say 1/2 and 2/2: the bar
// numbers the rounds by the calls. Winner 1 is the first name given at the start, and no winner
// means a draw. OnTick writes nothing here.
TEST(ProgressBarView, WritesOneLinePerRoundWhenNotOnATerminal) {
    std::ostringstream out;
    ProgressBar bar(out, false);
    bar.OnMatchStart({"Tulip", "idle"}, 2);
    GameState state = SmallState();
    state.tick = 57;
    bar.OnRoundStart(state);
    bar.OnTick(state, TickEvents{}, {});
    bar.OnRoundEnd(state, 1);
    bar.OnRoundEnd(state, std::nullopt);
    bar.OnMatchEnd();
    EXPECT_EQ(out.str(), "Round 1/2: player 1 (Tulip) won after 57 ticks\nRound 2/2: a draw after 57 ticks\n");
}

/// The arena run under a pseudo-terminal, as a person would see it.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
        std::vector<std::string> words = {ARENA_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // Holds pointers into the strings of words, which therefore must not change or go away
        // before execv.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // Large enough for the small maps of these tests to be drawn uncut.
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 120;
        // The child gets the pseudo-terminal as its standard input, output and error; this process
        // keeps the other end in m_terminal.
        m_pid = forkpty(&m_terminal, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (chdir(directory.c_str()) != 0) {
                // _exit skips the exit handlers and the flushing of buffers, which the forked
                // child shares as copies with the test program.
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TerminalRun() {
        // Finish sets the id to -1 after collecting the process, so an id that may since belong to
        // another process is not killed. Otherwise the child is killed and waited for, leaving no
        // zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0) {
            close(m_terminal);
        }
    }

    /// Reads what the arena draws until `marker` appears or the arena ends.
    bool ReadUntil(const std::string& marker, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // m_output grows over all calls, so a marker that was read earlier is found at once.
        while (m_output.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{m_terminal, POLLIN, 0};
            // The short wait lets the loop look at the deadline again even when nothing is drawn.
            if (poll(&waiting, 1, 50) != 1) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(m_terminal, chunk, sizeof chunk);
            // On Linux, reading fails with an error, not with 0 bytes, once the other end is
            // closed; both mean the end here.
            if (n <= 0) {
                return false;  // the arena closed the terminal
            }
            m_output.append(chunk, static_cast<std::size_t>(n));
        }
        return m_output.find(marker) != std::string::npos;
    }

    /// Reads to the end and returns the exit status.
    int Finish() {
        // The marker is one the arena does not draw, so this reads until the terminal closes.
        // Reading must come before waitpid: an arena blocked on a full terminal buffer would never
        // exit.
        ReadUntil("\x01never", 60s);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A death by signal is reported as 128 plus its number, as a shell does.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t Pid() const { return m_pid; }
    const std::string& Output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_terminal = -1;
    std::string m_output;
};

TEST(LiveViewTerminal, ATwoTickMatchShowsTheMapAndRestoresTheTerminal) {
    TempDirectory directory;
    // No --watch: on a terminal the live view is the default.
    TerminalRun run({"--bot", "idle", "--bot", "idle", "--rounds", "1", "--max-ticks", "2", "--tick-ms", "20", "--map",
                     "9x7", "--seed", "5", "--out", "out"},
                    directory.Path());
    ASSERT_EQ(run.Finish(), 0) << run.Output();
    const std::string& output = run.Output();

    const std::size_t enter = output.find(kEnterScreen);
    ASSERT_NE(enter, std::string::npos) << output;
    EXPECT_NE(output.find(kHideCursor), std::string::npos);
    const std::size_t restore = output.rfind(kRestore);
    ASSERT_NE(restore, std::string::npos) << "the terminal is given back";
    EXPECT_LT(output.rfind(kHome), restore) << "no frame after the terminal was given back";
    EXPECT_NE(output.find("player", restore), std::string::npos) << "the results table follows on the normal screen";

    // Every frame shows the map of its tick, players drawn over it.
    const std::vector<nlohmann::json> replay = ArenaTest::ReadReplay(directory.Path() / "out" / "replay.jsonl");
    // Only what was drawn between entering and restoring, so the results table cannot stand in for
    // a frame.
    const std::string screen = StripEscapes(output.substr(enter, restore - enter));
    int ticks = 0;
    for (const nlohmann::json& line : replay) {
        if (line["type"] != "tick") {
            continue;
        }
        ++ticks;
        // Builds the expected frame from the replay: the tick's map with each player's id as a
        // digit on top. Idle bots lay no bombs, so there is nothing else to draw.
        std::vector<std::string> rows = line["map"].get<std::vector<std::string>>();
        for (const nlohmann::json& player : line["players"]) {
            rows[player["y"].get<std::size_t>()][player["x"].get<std::size_t>()] =
                static_cast<char>('0' + player["id"].get<int>());
        }
        std::string frame = "round 1/1  tick " + std::to_string(line["tick"].get<int>()) + "\n";
        for (const std::string& row : rows) {
            frame += row + "\n";
        }
        EXPECT_NE(screen.find(frame), std::string::npos) << "tick " << line["tick"] << " frame:\n"
                                                         << frame << "screen:\n"
                                                         << screen;
    }
    // Without this count a replay with no ticks would pass the loop unchecked.
    EXPECT_EQ(ticks, 2);
    std::string check;
    EXPECT_EQ(ArenaTest::CheckReplay(directory.Path() / "out" / "replay.jsonl", &check), 0) << check;
}

TEST(LiveViewTerminal, AnInterruptRestoresTheTerminal) {
    TempDirectory directory;
    TerminalRun run({"--watch", "--bot", "idle", "--bot", "idle", "--rounds", "1", "--max-ticks", "100000", "--tick-ms",
                     "20", "--map", "7x7", "--out", "out"},
                    directory.Path());
    // Interrupts only after frames were drawn. The 100000 ticks of 20 ms would take over half an
    // hour, so the match cannot end first.
    ASSERT_TRUE(run.ReadUntil("tick 3")) << run.Output();
    kill(run.Pid(), SIGINT);
    EXPECT_EQ(run.Finish(), 128 + SIGINT);
    const std::string& output = run.Output();
    const std::size_t restore = output.rfind(kRestore);
    ASSERT_NE(restore, std::string::npos) << output;
    EXPECT_LT(output.rfind(kHome), restore);
}

}  // namespace
}  // namespace Arena
