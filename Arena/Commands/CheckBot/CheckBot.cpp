/*
 * Runs one bot program through four scripted rounds against an idle opponent and prints a verdict;
 * the exit status is 0 only when no fault was found. RunCheckBot settles the program and the
 * sandbox, then BotCheck::Run joins the bot, plays the scenarios in order, closes the connection,
 * reads the bot's output files and prints. Findings are gathered as text in member lists, and
 * PrintVerdict decides which of them count as faults. An empty m_client is the shared sign that no
 * bot is connected, and the loops test it before they go on.
 */
#include "Commands/CheckBot/CheckBot.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>
#include <thread>

#include <CLI/CLI.hpp>
#include <Marten/Assert.h>

#include "Commands/OptionTable.h"

#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Files/FileStream.h"
#include "Files/FolderHandle.h"
#include "Record/Results.h"
#include "Match/AnswerTiming.h"
#include "Match/SandboxChoice.h"
#include "Server/BotProcess.h"
#include "Server/BotProtocol.h"
#include "Server/Server.h"
#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {

namespace {

// The bot is addressed in two ways that have to agree: by this id in the tick message and the
// applied actions, and as index 0 in the state's players and the tick's input. Changing only one
// would show the bot one player's view and judge another.
constexpr int kBotId = 1;
/// How long a spawned bot may take to connect and name itself, as in a match.
constexpr std::chrono::duration<double> kJoinTimeout{kDefaultJoinTimeoutSeconds};
// Spent in full unless the bot leaves, because PlayRound listens through it without stopping at an
// action.
constexpr std::chrono::seconds kQuietSpell{3};
// Slept after each of the first two pieces, so that they tend to arrive as separate reads. A split
// tick spends about 60 ms this way before its answer is timed.
constexpr std::chrono::milliseconds kSplitPause{30};
constexpr std::size_t kShownPerList = 10;
constexpr std::size_t kStderrTailLines = 5;
/// This many late answers in a row are a bot falling behind.
constexpr int kLateInARowBehind = 3;
/// How long a bot may run on after the arena closed its connection.
constexpr std::chrono::seconds kExitAfterEndOfFile{1};
/// How long a bot whose connection closed gets to end, so its end can be told.
constexpr std::chrono::milliseconds kEndReportWait{500};
/// Each line shown of it is cut to this many characters.
constexpr std::size_t kStderrLineChars = 200;

/// One scripted round. The bot plays spawn 1, an idle player spawn 2.
struct Scenario {
    const char* title;
    const char* map;
    // An upper limit: the round ends earlier when the bot dies or leaves.
    int ticks;
    std::optional<Bomb> bomb;  ///< laid by the idle player before the first tick
    bool split = false;        ///< each message goes out in three pieces, cut inside lines
    int quietBeforeTick = 0;   ///< from 1: the tick that waits kQuietSpell first
};

/// Wide enough that its width has two digits, so a cut can fall inside a number.
constexpr const char* kWideMap =
    "+++++++++++++\n"
    "+1.#.#..#...+\n"
    "+.+#+.+.+.+.+\n"
    "+#.#.#.#.#..+\n"
    "+.+.+#+.+.+.+\n"
    "+..#.#.2....+\n"
    "+++++++++++++\n";

// Its width of 9 is a single digit, so a round with split messages needs the wider map instead.
constexpr const char* kOpenMap =
    "+++++++++\n"
    "+1.#.#..+\n"
    "+.+#+.+.+\n"
    "+#.#.#.#+\n"
    "+.+.+#+.+\n"
    "+..#.#.2+\n"
    "+++++++++\n";

/// The bomb lies to the bot's right: two steps left take it out of reach, and
/// the fuse leaves it one tick to spare, so it has to act in every tick.
constexpr const char* kCorridorMap =
    "+++++++++\n"
    "+...1...+\n"
    "+.+++++.+\n"
    "+.+++++.+\n"
    "+2......+\n"
    "+++++++++\n";

// The order matters: the split round follows plain ones, because PlayRound blames the splitting
// only if the bot had answered some tick before it. The list is built on the first call and lives
// until the program ends, so callers may hold references into it. A quiet tick must lie within the
// round's ticks (6 of 12 here); the default 0 never matches, since ticks count from 1.
const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"several ticks", kOpenMap, 30, std::nullopt},
        {"a bomb next to it", kCorridorMap, 10, Bomb{{5, 1}, 3, 2}},
        {"messages split across reads", kWideMap, 15, std::nullopt, true},
        {"a long quiet spell", kOpenMap, 12, std::nullopt, false, 6},
    };
    return scenarios;
}

// Makes a line from the bot fit for the report: control characters and bytes outside printable
// ASCII become '?', so it can't break the layout or steer a terminal. At most 80 characters are
// kept; a line of 81 shows its first 80 followed by dots.
std::string Quote(const std::string& line) {
    std::string quoted = "'";
    for (const char character : line.substr(0, 80)) {
        quoted += character >= ' ' && character <= '~' ? character : '?';
    }
    return quoted + (line.size() > 80 ? "...'" : "'");
}

std::string Upper(std::string text) {
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes from 0x80 up.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

/// What a line that is no command was probably meant to be.
std::string ExpectedInstead(const std::string& line) {
    // Parses the line again in upper case to tell a wrong case from an unknown word: "up" turns
    // into "UP", which is a command, so the hint can name it.
    const ClientLine upper = ParseClientLine(Upper(line));
    if (upper.kind != ClientLine::Kind::OTHER) {
        return "UP, DOWN, LEFT, RIGHT, BOMB or SAY <text> (commands are upper case: " + Quote(Upper(line)) + ")";
    }
    return "UP, DOWN, LEFT, RIGHT, BOMB or SAY <text>";
}

/// Where a split tick's message is cut: inside ENDMAP every time, so a bot
/// that takes the end of a read for the end of a line never sees the message
/// end, and in turn inside the width's number or inside a map row, so that
/// no fixed place of the cut can be relied on.
std::vector<std::size_t> SplitPoints(const std::string& message, int tick) {
    // "WIDTH " has 6 characters, so adding 7 cuts behind the first digit: a width of 13 goes out
    // as "1" and then "3".
    const std::size_t number = message.find("WIDTH ") + 7;
    // Skips the marker and its newline, then 1 to 5 characters of the first row: tick 3 cuts after
    // 4 of them, tick 5 after 1. It has to be the first match, because ENDMAP ends in the same
    // letters.
    const std::size_t row = message.find("MAP\n") + 4 + static_cast<std::size_t>(tick % 5) + 1;
    const std::size_t end = message.rfind("ENDMAP") + 3;
    // Even ticks cut the number, odd ones the row. The cuts must be in ascending order, since
    // PlayTick subtracts the previous cut from the next in unsigned arithmetic.
    return {tick % 2 == 0 ? number : row, end};
}

/// Whether a line of the bot's standard output is one it should have sent
/// the arena instead.
bool IsProtocolLine(const std::string& line) {
    // SAY is left out on purpose of the match: only a name, an action or a pass on standard output
    // counts as a line meant for the arena.
    const ClientLine parsed = ParseClientLine(line);
    return parsed.kind == ClientLine::Kind::NAME || parsed.kind == ClientLine::Kind::ACTION ||
           parsed.kind == ClientLine::Kind::PASS;
}

/// The line of a crash that says what went wrong: the first that names an
/// error or exception ("ValueError: ...", "Error: ...", "panic: ..."), else
/// the last line with text.
std::string FirstErrorLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::size_t word = 0;
        // Takes the leading run of letters, digits, '_' and '.', so a qualified name such as
        // "json.JSONDecodeError" is one word. An indented line gives an empty word and can't
        // match.
        while (word < line.size() && (std::isalnum(static_cast<unsigned char>(line[word])) != 0 ||
                                      line[word] == '_' || line[word] == '.')) {
            ++word;
        }
        const std::string_view head = std::string_view(line).substr(0, word);
        // The colon must follow the word directly: "Traceback (most recent call last):" is passed
        // over, because a space comes after its first word.
        if (word < line.size() && line[word] == ':' &&
            (head.ends_with("Error") || head.ends_with("Exception") || head == "panic" || head == "fatal" ||
             head == "error")) {
            return line;
        }
    }
    // No line named an error, so search from the end for one that isn't blank. With none at all
    // the result is empty, and PrintErrorTail leaves its line out.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find_first_not_of(" \t\r") != std::string::npos) {
            return *line;
        }
    }
    return "";
}

// An empty value prints as "-", which keeps the response line in place when there is no percentile
// to show.
std::string FormatMs(std::optional<double> value) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", *value);
    return text;
}

// The heading gives the full count even when the list is shortened: 12 items print the first 10
// and then "... and 2 more".
void PrintList(std::ostream& out, const std::string& title, const std::vector<std::string>& items) {
    if (items.empty()) {
        out << "  " << title << ": none\n";
        return;
    }
    out << "  " << title << ": " << items.size() << "\n";
    for (std::size_t index = 0; index < std::min(items.size(), kShownPerList); ++index) {
        out << "    " << items[index] << "\n";
    }
    if (items.size() > kShownPerList) {
        out << "    ... and " << items.size() - kShownPerList << " more\n";
    }
}

/// Plays one bot through the scenarios and keeps what the verdict needs.
class BotCheck {
public:
    // Keeps references to the options and the stream, so both must outlive this object. The
    // program and the sandbox settings are taken over by value. An empty sandbox means that Join
    // starts the bot without setting one.
    BotCheck(const CheckBotOptions& options, std::filesystem::path program, std::optional<SandboxSettings> sandbox,
             std::ostream& out)
        : m_options(options),
          m_program(std::move(program)),
          m_sandbox(std::move(sandbox)),
          m_out(out),
          m_engine(Rules{}) {}

    // Returns the exit status of the command: 1 when the server can't listen or the verdict holds
    // a fault, otherwise 0. A bot that fails to join still gets a verdict, since the later steps
    // run either way.
    int Run() {
        std::string error;
        if (!m_server.Listen(m_options.host, static_cast<std::uint16_t>(m_options.port), error)) {
            m_out << "arena check-bot: " << error << "\n";
            return 1;
        }
        m_out << "Checking " << m_options.bot.spec << " on " << m_options.host << ":" << m_server.GetPort() << "\n";
        if (Join()) {
            // Tests m_client before each round, so a bot that left in one round isn't offered the
            // next.
            for (std::size_t round = 0; round < Scenarios().size() && m_client; ++round) {
                PlayRound(static_cast<int>(round), Scenarios()[round]);
            }
        }
        // Tells the two endings apart. A bot still connected here is expected to exit once its
        // connection closes and earns a warning if it doesn't; one that left or never joined is
        // asked how it ended instead.
        const bool playedToTheEnd = m_client.has_value();
        // Gives output still waiting up to 500 ms to go out, the last end-of-round message
        // included, before the bot sees end-of-file.
        m_server.FlushAndCloseAll(Clock::now() + std::chrono::milliseconds(500));
        if (playedToTheEnd && !m_process.WaitUntilEnded(kExitAfterEndOfFile)) {
            m_warnings.push_back("it was still running " + std::to_string(kExitAfterEndOfFile.count()) +
                                 " s after the arena closed the connection: a bot should exit when it reads "
                                 "end-of-file");
        } else if (!playedToTheEnd && m_process.WaitUntilEnded(kEndReportWait)) {
            // Covers a bot that never joined, for which NoteLeft isn't called, and one that was
            // still running when NoteLeft stopped waiting.
            m_ended = m_process.DescribeEnd();
        }
        // Stop comes before the files are read, so that they are read after the bot's run, and
        // after the waits above, which need the process to end by itself.
        m_process.Stop();
        ReadOutputFiles();
        return PrintVerdict();
    }

private:
    // m_round counts from 0 and is shown from 1; m_tick already counts from 1.
    std::string Where() const {
        return "round " + std::to_string(m_round + 1) + ", tick " + std::to_string(m_tick);
    }

    // Starts the bot and waits until it sends its NAME line. On success m_client, m_name and
    // m_joinMs are set; on failure m_joinProblem says why and m_joinMs stays empty, which
    // PrintVerdict reads as not joined.
    bool Join() {
        const std::filesystem::path directory = m_options.out / "bot";
        const std::string port = std::to_string(m_server.GetPort());
        std::string error;
        if (m_sandbox) {
            // Works on a copy so that the output folder is added to this launch's hidden folders
            // only. The sandbox has to be set before Start to apply to the process.
            SandboxSettings settings = *m_sandbox;
            settings.hiddenFolders.push_back(std::filesystem::absolute(m_options.out));
            m_process.SetSandbox(settings, m_options.host, m_server.GetPort());
        }
        // Taken before the launch, so both the reported join time and the timeout include the time
        // the program needs to start up.
        const Clock::time_point started = Clock::now();
        // Host and port are handed over twice, as arguments and as environment variables, so a bot
        // may read whichever suits it.
        if (!m_process.Start(m_program, {m_options.host, port}, directory, error,
                             {"ARENA_HOST=" + m_options.host, "ARENA_PORT=" + port})) {
            m_joinProblem = error;
            return false;
        }
        m_out << "Bot's working directory and output: " << directory.string() << "\n";
        const Clock::time_point deadline = started + std::chrono::duration_cast<Clock::duration>(kJoinTimeout);
        std::optional<ClientId> candidate;
        std::vector<ServerEvent> events;
        while (Clock::now() < deadline) {
            events.clear();
            // Waits in slices of at most 50 ms, so that a bot that ended is noticed soon by the
            // check below rather than at the join deadline.
            m_server.Poll(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)), events);
            for (std::size_t index = 0; index < events.size(); ++index) {
                const ServerEvent& event = events[index];
                if (event.type == ServerEvent::Type::CONNECTED) {
                    if (candidate) {
                        // The first connection is the candidate; a further one made before the
                        // name arrives is turned away.
                        m_server.Disconnect(event.client);
                    } else {
                        candidate = event.client;
                    }
                } else if (event.type == ServerEvent::Type::DISCONNECTED) {
                    m_joinProblem = "it connected, then " + DescribeDisconnect(event.reason, m_server.Limits());
                    return false;
                } else if (const ClientLine line = ParseClientLine(event.line); line.kind == ClientLine::Kind::NAME) {
                    m_client = event.client;
                    m_name = line.text;
                    // Measured to the event's own time, not to the moment this loop gets round to
                    // it.
                    m_joinMs = std::chrono::duration<double, std::milli>(event.time - started).count();
                    m_server.MarkNamed(event.client);
                    // What came with the name comes before the first message.
                    const auto rest = events.begin() + static_cast<std::ptrdiff_t>(index) + 1;
                    HandleBetweenRounds(std::vector<ServerEvent>(rest, events.end()));
                    return true;
                } else {
                    // Not fatal for joining: the wait goes on, but the entry in m_errors makes the
                    // verdict fail.
                    m_errors.push_back("before joining: " + Quote(event.line) + ", expected 'NAME <name>' first");
                }
            }
            // Checked after the slice's events, so a name or a disconnect that has already arrived
            // takes precedence over the plain report that the process ended.
            if (!m_process.IsRunning()) {
                m_joinProblem = "it ended before it joined";
                return false;
            }
        }
        m_joinProblem = candidate ? "it connected but sent no NAME line" : "it never connected";
        return false;
    }

    /// "the bot exited with status 1", "the bot was killed by signal 11 (...)",
    /// or "the bot closed the connection" while it runs on.
    std::string Ended() const {
        if (m_ended.empty()) {
            return "the bot closed the connection";
        }
        return std::string("the bot ") + (m_ended.starts_with("killed") ? "was " : "") + m_ended;
    }

    /// The connection closed at `where`: a crash shows as that, and how the
    /// bot ended says more.
    void NoteLeft(const std::string& where, bool afterEndOfRound) {
        // A crashing bot's connection can close a little before its process ends, so wait for the
        // end to be known. If the bot runs on, m_ended stays empty and Ended speaks of a closed
        // connection instead. m_leftBecause has to be filled in before this call.
        if (m_process.WaitUntilEnded(kEndReportWait)) {
            m_ended = m_process.DescribeEnd();
        }
        m_errors.push_back(where + ": " + Ended() + " (" + m_leftBecause + ")" +
                           (afterEndOfRound ? ", right after ENDOFROUND" : ""));
    }

    /// As a match does before a round's first message: actions now answer
    /// no message, and are dropped.
    void SettleBeforeRound() {
        const Clock::time_point deadline = Clock::now() + kRoundSettle;
        std::vector<ServerEvent> events;
        while (m_client && Clock::now() < deadline) {
            events.clear();
            m_server.Poll(deadline, events);
            HandleBetweenRounds(events);
        }
    }

    // Judges lines that come while no tick is open: actions, a repeated name and unknown lines are
    // recorded, while SAY and a pass go without remark. Nothing here touches m_acted or the answer
    // timing.
    void HandleBetweenRounds(const std::vector<ServerEvent>& events) {
        for (const ServerEvent& event : events) {
            // Also skips the rest of the batch once the bot has left, because no client id equals
            // an empty m_client.
            if (event.client != m_client) {
                continue;
            }
            if (event.type == ServerEvent::Type::DISCONNECTED) {
                m_leftBecause = DescribeDisconnect(event.reason, m_server.Limits());
                m_client.reset();
            } else if (event.type == ServerEvent::Type::LINE) {
                const ClientLine line = ParseClientLine(event.line);
                if (line.kind == ClientLine::Kind::ACTION) {
                    // Relies on m_round and m_tick still holding the values of the round just
                    // played. Both are 0 only before the first tick; after 30 ticks of the first
                    // round the text is "after round 1".
                    const std::string when = m_round == 0 && m_tick == 0 ? std::string("before the first message")
                                                                         : "after round " + std::to_string(m_round + 1);
                    m_betweenRounds.push_back(when + ": " + Quote(event.line) +
                                              " answers no message; a match drops it");
                } else if (line.kind == ClientLine::Kind::NAME) {
                    m_errors.push_back("before a round: " + Quote(event.line) + " again; the name is sent once, first");
                } else if (line.kind == ClientLine::Kind::OTHER) {
                    m_errors.push_back("before a round: " + Quote(event.line) + " is no command; expected " +
                                       ExpectedInstead(event.line));
                }
            }
        }
    }

    void PlayRound(int round, const Scenario& scenario) {
        // Must run before m_round and m_tick are set below, or stray actions would be reported
        // under the coming round instead of the finished one.
        SettleBeforeRound();
        m_round = round;
        m_tick = 0;
        if (!m_client) {
            NoteLeft("round " + std::to_string(round + 1) + ", before its first message", round > 0);
            return;
        }
        // Drops what the last round left in the timing, so its messages aren't matched with
        // answers from this one. m_lateInARow is kept: a run of late answers can continue across
        // rounds.
        m_timing.Clear();
        MapLayout map;
        std::string error;
        [[maybe_unused]] const bool drawn = ParseMapText(scenario.map, map, error);
        // The maps are constants of this program, so one that doesn't parse is an error here and
        // not the bot's.
        MARTEN_ASSERT(drawn);
        GameState state = m_engine.StartRound(map, 0, {true, true});
        if (scenario.bomb) {
            // Put straight into the state, since the idle player's input is NONE in every tick and
            // so can't lay it.
            state.bombs.push_back(*scenario.bomb);
        }
        int answered = 0;
        // Answers from earlier rounds, remembered before this one adds its own, for the split test
        // after the loop.
        const int answeredBefore = m_answered;
        for (int tick = 1; tick <= scenario.ticks && m_client && state.players[0].alive; ++tick) {
            if (tick == scenario.quietBeforeTick) {
                // Whatever the bot sends now still belongs to the last tick.
                Listen(Clock::now() + kQuietSpell, state, false);
                if (!m_client) {
                    break;
                }
            }
            m_tick = tick;
            answered += PlayTick(state, scenario) ? 1 : 0;
        }
        // Silence in the split round alone points at the splitting. A bot that had answered
        // nothing before gets no such finding, because its silence has another cause.
        if (scenario.split && answered == 0 && answeredBefore > 0) {
            m_splitUnread = true;
        }
        // The order of the cases below decides what is reported: leaving comes before dying, and a
        // death counts as a fault only in the scenario with the bomb laid beforehand. Other deaths
        // are merely listed.
        std::string outcome = state.players[0].alive ? "alive" : "died in tick " + std::to_string(m_tick);
        if (!m_client) {
            // Leaving in the first tick of a later round is put down to the ENDOFROUND message
            // that came just before it, a common place for a bot to stop too early.
            NoteLeft(Where(), m_tick <= 1 && round > 0);
            outcome = "left in tick " + std::to_string(m_tick) + ": " + Ended() + " (" + m_leftBecause + ")";
        } else if (!state.players[0].alive && scenario.bomb) {
            m_deathsWithEscape.push_back("round " + std::to_string(round + 1) + " (" + scenario.title +
                                         "): died in the blast although two steps away from it were free");
        } else if (!state.players[0].alive) {
            m_notes.push_back("round " + std::to_string(round + 1) + " (" + scenario.title + "): died in tick " +
                              std::to_string(m_tick));
        }
        m_out << "Round " << round + 1 << " (" << scenario.title << "): answered " << answered << " of " << m_tick
              << " ticks, " << outcome << "\n"
              << std::flush;
        // Sent after a death too, since a dead bot stays connected and plays the next round.
        if (m_client) {
            m_server.Send(*m_client, kEndOfRoundMessage);
        }
    }

    /// One tick; true when the bot answered it in time.
    bool PlayTick(GameState& state, const Scenario& scenario) {
        m_server.StartTick();
        // Cleared before anything is sent, as Listen stops at once when m_acted is set and a
        // silent bot must go into the step with NONE.
        m_acted = false;
        m_action = Action::NONE;
        const std::string message = FormatTickMessage(state, kBotId);
        if (scenario.split) {
            const std::string_view whole(message);
            std::size_t from = 0;
            // Sends the stretch between the last cut and this one; the remainder follows after the
            // loop. Two cuts make three pieces.
            for (const std::size_t cut : SplitPoints(message, m_tick)) {
                m_server.Send(*m_client, whole.substr(from, cut - from));
                std::this_thread::sleep_for(kSplitPause);
                from = cut;
            }
            m_server.Send(*m_client, whole.substr(from));
        } else {
            m_server.Send(*m_client, message);
        }
        // The answer clock starts at the later of now and the last flush, so neither the pauses
        // between pieces nor a delayed send is charged to the bot.
        m_timing.MessageSent(std::max(Clock::now(), m_server.GetLastFlushTime(*m_client)));
        // Looked up before the engine steps, because the step moves the bot and may remove the
        // bomb.
        const bool inDanger = scenario.bomb && InBlast(state);
        ++m_ticks;
        // Returns as soon as the bot acts, so tickMs is the longest a tick lasts and quick bots
        // are checked faster.
        Listen(Clock::now() + std::chrono::milliseconds(m_options.tickMs), state, true);
        // The tick counts as sent but not as answered, even if an action came before the close,
        // and the engine isn't stepped.
        if (!m_client) {
            return false;
        }
        // Tells the timing whether this message was answered; after a silent tick, an answer that
        // comes later can then be recognised as late.
        m_timing.TickEnded(m_acted);
        if (!m_acted && inDanger) {
            m_silentInDanger.push_back(Where() + ": no answer while standing where a bomb's blast will reach");
        }
        TickInput input;
        // One entry per player in the order of the state's players: the bot first, then the idle
        // opponent.
        input.actions = {m_action, Action::NONE};
        const TickEvents events = m_engine.Step(state, input);
        for (const AppliedAction& applied : events.actions) {
            // Tested before validity, so a blocked move appears in one list only. Neither list
            // makes the check fail.
            if (applied.id == kBotId && applied.blocked) {
                m_blocked.push_back(Where() + ": " + ActionName(applied.action) + " onto the other player's tile");
            } else if (applied.id == kBotId && !applied.valid) {
                m_invalid.push_back(Where() + ": " + ActionName(applied.action) + " changed nothing");
            }
        }
        m_answered += m_acted ? 1 : 0;
        return m_acted;
    }

    // Takes every bomb into account whatever its timer. Chain reactions need no extra work, since
    // a bomb set off by another still covers its own tiles, which are tested here anyway.
    bool InBlast(const GameState& state) const {
        const Position self = state.players[0].position;
        return std::any_of(state.bombs.begin(), state.bombs.end(), [&](const Bomb& bomb) {
            const std::vector<Position> tiles = GameEngine::BlastTiles(state, bomb.position, m_engine.GetRules().blast);
            return std::find(tiles.begin(), tiles.end(), self) != tiles.end();
        });
    }

    /// Handles what the bot sends until `deadline`, or until its action when
    /// `untilAction` is set.
    void Listen(Clock::time_point deadline, const GameState& state, bool untilAction) {
        std::vector<ServerEvent> events;
        // The stop at an action is tested between polls only, so all lines of one batch are
        // handled. That is how a second answer sent together with the first gets noticed.
        while (m_client && Clock::now() < deadline && !(untilAction && m_acted)) {
            events.clear();
            m_server.Poll(deadline, events);
            for (const ServerEvent& event : events) {
                if (event.type == ServerEvent::Type::CONNECTED) {
                    m_server.Disconnect(event.client);
                } else if (event.client != m_client) {
                    continue;
                } else if (event.type == ServerEvent::Type::DISCONNECTED) {
                    m_leftBecause = DescribeDisconnect(event.reason, m_server.Limits());
                    m_client.reset();
                } else {
                    HandleLine(event, state);
                }
            }
        }
    }

    // Sorts one line that came during a tick or the quiet spell. The first action or pass becomes
    // the tick's answer; a repeated name and an unknown line are protocol errors, and SAY has no
    // effect on the check.
    void HandleLine(const ServerEvent& event, const GameState& state) {
        const ClientLine line = ParseClientLine(event.line);
        switch (line.kind) {
            case ClientLine::Kind::ACTION:
            case ClientLine::Kind::PASS: {
                if (!state.players[0].alive) {
                    break;
                }
                const std::optional<AnswerTiming::Answer> answer = m_timing.Answered(event.time);
                if (answer) {
                    // Late answers are included, so a slow bot shows in the percentiles as well as
                    // in the list of late answers.
                    m_responseMs.push_back(answer->milliseconds);
                }
                // A late line is reported but not dropped: further down it still becomes the
                // action of the current tick if none has been taken yet.
                if (answer && answer->late) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%.0f ms", answer->milliseconds);
                    m_late.push_back(Where() + ": " + Quote(event.line) + " answered the message before, " + text +
                                     " after it, when its tick had ended");
                    // Late tick after tick: the bot does not keep up with the ticks.
                    if (++m_lateInARow == kLateInARowBehind) {
                        m_behind.push_back("by " + Where() + ", " + std::to_string(kLateInARowBehind) +
                                           " answers in a row had come late: it does not keep up with ticks of " +
                                           std::to_string(m_options.tickMs) + " ms");
                    }
                } else if (answer) {
                    m_lateInARow = 0;
                }
                // The first answer stands; m_action isn't overwritten.
                if (m_acted) {
                    m_errors.push_back(Where() + ": a second answer " + Quote(event.line) + " after '" +
                                       (m_action == Action::NONE ? std::string(kPassCommand) : ActionName(m_action)) +
                                       "'; one action per tick, the rest are dropped");
                    break;
                }
                m_acted = true;
                m_action = line.action;
                break;
            }
            case ClientLine::Kind::SAY:
                break;
            case ClientLine::Kind::NAME:
                m_errors.push_back(Where() + ": " + Quote(event.line) + " again; the name is sent once, first");
                break;
            case ClientLine::Kind::OTHER:
                m_errors.push_back(Where() + ": " + Quote(event.line) + " is no command; expected " +
                                   ExpectedInstead(event.line));
                break;
        }
    }

    // Prints the lists and picks the faults. Single late answers, invalid or blocked moves, other
    // deaths and warnings are shown without failing the check. Returns 0 for a pass and 1
    // otherwise.
    int PrintVerdict() {
        std::vector<std::string> faults;
        m_out << "\nVerdict for " << m_options.bot.spec << "\n";
        if (!m_joinMs) {
            m_out << "  joined: no, " << m_joinProblem << "\n";
            faults.push_back("it did not join");
        } else {
            char text[96];
            // The name comes from the bot and may be long; snprintf cuts the text at the buffer's
            // size.
            std::snprintf(text, sizeof text, "yes, as '%s', %.0f ms after it started", m_name.c_str(), *m_joinMs);
            m_out << "  joined: " << text << "\n";
            m_out << "  answered: " << m_answered << " of " << m_ticks << " ticks\n";
            PrintList(m_out, "silent while in danger", m_silentInDanger);
            PrintList(m_out, "late answers (after their tick had ended)", m_late);
            PrintList(m_out, "falling behind", m_behind);
            m_out << "  response time: p50 " << FormatMs(NearestRankPercentile(m_responseMs, 0.5)) << ", p99 "
                  << FormatMs(NearestRankPercentile(m_responseMs, 0.99)) << "\n";
            if (m_answered == 0) {
                faults.push_back("it never answered a tick");
            }
            if (!m_silentInDanger.empty()) {
                faults.push_back("it left ticks unanswered while a blast was coming");
            }
            if (m_splitUnread) {
                faults.push_back("it answered no tick whose message came in pieces: it takes the end of a read for "
                                 "the end of a line, where it must keep the unfinished line for the next read");
            }
            // One late answer is a loaded machine's as much as the bot's; tick
            // after tick, it is the bot that cannot keep up.
            if (!m_behind.empty()) {
                faults.push_back("it fell behind: its answers came after their ticks had ended, tick after tick");
            }
        }
        PrintList(m_out, "protocol errors", m_errors);
        PrintList(m_out, "actions before the first message or between rounds", m_betweenRounds);
        PrintList(m_out, "invalid actions", m_invalid);
        PrintList(m_out, "blocked moves (onto a tile another player holds)", m_blocked);
        PrintList(m_out, "died where it could have stayed alive", m_deathsWithEscape);
        PrintList(m_out, "other deaths", m_notes);
        PrintList(m_out, "warnings", m_warnings);
        // The standard error is shown only when the bot didn't join or its connection closed
        // early.
        if (!m_joinMs || !m_leftBecause.empty()) {
            PrintErrorTail();
        }
        if (!m_errors.empty()) {
            faults.push_back("protocol errors");
        }
        if (!m_betweenRounds.empty()) {
            faults.push_back("it sent actions with no message to answer");
        }
        if (!m_deathsWithEscape.empty()) {
            faults.push_back("it died where it could have stayed alive");
        }
        if (faults.empty()) {
            m_out << "PASS: the bot speaks the protocol cleanly\n";
            return 0;
        }
        m_out << "FAIL: ";
        for (std::size_t index = 0; index < faults.size(); ++index) {
            m_out << (index == 0 ? "" : "; ") << faults[index];
        }
        m_out << "\n";
        return 1;
    }

    /// Lines of a file in the bot's folder, opened without following links: a
    /// link the bot put in its place is named, not read. False when it is not
    /// there to read.
    bool ReadBotFile(const char* name, std::vector<std::string>& lines) {
        std::string error;
        const std::optional<FolderHandle> root = FolderHandle::OpenRoot(m_options.out, error);
        const std::optional<FolderHandle> folder = root ? root->OpenFolder("bot", error) : std::nullopt;
        // A folder or file that isn't there is no finding, so this returns without a warning; a
        // file that is there but can't be opened adds one below.
        if (!folder || !folder->Holds(name)) {
            return false;
        }
        FileDescriptor descriptor = folder->OpenForReading(name, error);
        if (!descriptor) {
            m_warnings.push_back(std::string("its ") + name + ": " + error);
            return false;
        }
        InputFile file(std::move(descriptor));
        for (std::string line; std::getline(file, line);) {
            // Strips the carriage return that a bot writing Windows line ends leaves behind, so
            // that lines compare alike.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return true;
    }

    /// What the bot's standard output and error say about it.
    void ReadOutputFiles() {
        std::vector<std::string> output;
        if (ReadBotFile("stdout.txt", output)) {
            std::vector<std::string> protocol;
            for (const std::string& line : output) {
                if (line.starts_with("[arena: output cut here")) {
                    // Drops the first and last character, the brackets around the arena's own
                    // note.
                    m_warnings.push_back("its standard output was cut: " + line.substr(1, line.size() - 2) +
                                         "; a bot that floods it loses what it logs after the cut");
                } else if (IsProtocolLine(line) && protocol.size() < 3) {
                    // Three examples are enough for the warning; further ones are neither kept nor
                    // counted.
                    protocol.push_back(Quote(line));
                }
            }
            if (!protocol.empty()) {
                std::string quoted;
                for (const std::string& line : protocol) {
                    quoted += (quoted.empty() ? "" : ", ") + line;
                }
                m_warnings.push_back("it wrote protocol lines to standard output (" + quoted +
                                     "): they go to stdout.txt, not to the arena; send them on the connection");
            }
        }
        // The result isn't needed: if nothing could be read, m_stderr stays empty and
        // PrintErrorTail prints no tail.
        ReadBotFile("stderr.txt", m_stderr);
    }

    /// Where a crash says why: the bot's first error line and the end of its
    /// standard error.
    void PrintErrorTail() {
        if (!m_ended.empty()) {
            m_out << "  " << Ended() << "\n";
        }
        if (m_stderr.empty()) {
            return;
        }
        if (const std::string first = FirstErrorLine(m_stderr); !first.empty()) {
            m_out << "  its first error line: " << first.substr(0, kStderrLineChars) << "\n";
        }
        m_out << "  its standard error (" << (m_options.out / "bot" / "stderr.txt").string() << ") ends with:\n";
        // Starts five lines before the end: 12 lines print indexes 7 to 11. The inner minimum
        // keeps the unsigned subtraction from wrapping when there are fewer, so 3 lines start at
        // 0.
        for (std::size_t index = m_stderr.size() - std::min(m_stderr.size(), kStderrTailLines); index < m_stderr.size();
             ++index) {
            m_out << "    " << m_stderr[index].substr(0, kStderrLineChars) << "\n";
        }
    }

    const CheckBotOptions& m_options;
    std::filesystem::path m_program;
    std::optional<SandboxSettings> m_sandbox;
    std::ostream& m_out;
    GameEngine m_engine;
    Server m_server;
    BotProcess m_process;
    // Set by Join and emptied by whichever handler sees the disconnect. Test it again after each
    // call that polls the server before using it.
    std::optional<ClientId> m_client;
    std::string m_name;
    std::optional<double> m_joinMs;
    std::string m_joinProblem;
    // Set when a joined bot's connection closes. Being non-empty is also what makes PrintVerdict
    // show the standard error.
    std::string m_leftBecause;
    int m_round = 0;
    int m_tick = 0;
    // Ticks sent over all rounds; with m_answered it forms the "answered" line, so neither is
    // reset between rounds.
    int m_ticks = 0;
    int m_answered = 0;
    // Whether the current tick has its answer; m_action holds that answer, and NONE stands for a
    // pass as well as for silence.
    bool m_acted = false;
    bool m_splitUnread = false;  ///< it answered no split tick, though others
    Action m_action = Action::NONE;
    AnswerTiming m_timing;
    int m_lateInARow = 0;
    std::string m_ended;  ///< how the bot ended before the check was over
    std::vector<double> m_responseMs;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_betweenRounds;
    std::vector<std::string> m_late;
    std::vector<std::string> m_behind;
    std::vector<std::string> m_invalid;
    std::vector<std::string> m_blocked;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_stderr;
    std::vector<std::string> m_silentInDanger;
    std::vector<std::string> m_deathsWithEscape;
    std::vector<std::string> m_notes;
};

}  // namespace

// Chooses what to launch, tells the user how the bot is confined and runs the check. A refused
// sandbox ends the command with 1 before any bot process starts.
int RunCheckBot(const CheckBotOptions& options, const std::filesystem::path& tulipProgram, std::ostream& out) {
    const std::filesystem::path program = options.bot.kind == PlayerKind::TULIP ? tulipProgram : options.bot.program;
    const SandboxChoice sandbox = ChooseSandbox(options.sandbox, true);
    if (sandbox.refused) {
        out << "arena check-bot: " << sandbox.message << "\n";
        return 1;
    }
    out << sandbox.message << "\n";
    // Lives only within this call, so the references it keeps to the options and the stream stay
    // valid.
    BotCheck check(options, program, sandbox.settings, out);
    return check.Run();
}

}  // namespace Arena
