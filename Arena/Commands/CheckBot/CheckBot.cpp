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
#include "Match/SandboxChoice.h"
#include "Server/BotProcess.h"
#include "Server/BotProtocol.h"
#include "Server/Server.h"
#include "Commands/Tournament/TournamentOptions.h"

namespace Arena {

namespace {

constexpr int kBotId = 1;
/// How long a spawned bot may take to connect and name itself, as in a match.
constexpr std::chrono::duration<double> kJoinTimeout{kDefaultJoinTimeoutSeconds};
constexpr std::chrono::seconds kQuietSpell{3};
constexpr std::chrono::milliseconds kSplitPause{30};
constexpr std::size_t kShownPerList = 10;
constexpr std::size_t kStderrTailLines = 5;
/// Each line shown of it is cut to this many characters.
constexpr std::size_t kStderrLineChars = 200;

/// One scripted round. The bot plays spawn 1, an idle player spawn 2.
struct Scenario {
    const char* title;
    const char* map;
    int ticks;
    std::optional<Bomb> bomb;  ///< laid by the idle player before the first tick
    bool split = false;        ///< each message goes out in three pieces, cut mid-line
    int quietBeforeTick = 0;   ///< from 1: the tick that waits kQuietSpell first
};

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

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"several ticks", kOpenMap, 30, std::nullopt},
        {"a bomb next to it", kCorridorMap, 10, Bomb{{5, 1}, 3, 2}},
        {"messages split across reads", kOpenMap, 15, std::nullopt, true},
        {"a long quiet spell", kOpenMap, 12, std::nullopt, false, 6},
    };
    return scenarios;
}

std::string Quote(const std::string& line) {
    std::string quoted = "'";
    for (const char character : line.substr(0, 80)) {
        quoted += character >= ' ' && character <= '~' ? character : '?';
    }
    return quoted + (line.size() > 80 ? "...'" : "'");
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

/// What a line that is no command was probably meant to be.
std::string ExpectedInstead(const std::string& line) {
    const ClientLine upper = ParseClientLine(Upper(line));
    if (upper.kind != ClientLine::Kind::OTHER) {
        return "UP, DOWN, LEFT, RIGHT, BOMB or SAY <text> (commands are upper case: " + Quote(Upper(line)) + ")";
    }
    return "UP, DOWN, LEFT, RIGHT, BOMB or SAY <text>";
}

std::string FormatMs(std::optional<double> value) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", *value);
    return text;
}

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
    BotCheck(const CheckBotOptions& options, std::filesystem::path program, std::optional<SandboxSettings> sandbox,
             std::ostream& out)
        : m_options(options),
          m_program(std::move(program)),
          m_sandbox(std::move(sandbox)),
          m_out(out),
          m_engine(Rules{}) {}

    int Run() {
        std::string error;
        if (!m_server.Listen(m_options.host, static_cast<std::uint16_t>(m_options.port), error)) {
            m_out << "arena check-bot: " << error << "\n";
            return 1;
        }
        m_out << "Checking " << m_options.bot.spec << " on " << m_options.host << ":" << m_server.GetPort() << "\n";
        if (Join()) {
            for (std::size_t round = 0; round < Scenarios().size() && m_client; ++round) {
                PlayRound(static_cast<int>(round), Scenarios()[round]);
            }
        }
        m_server.FlushAndCloseAll(Clock::now() + std::chrono::milliseconds(500));
        m_process.Stop();
        return PrintVerdict();
    }

private:
    std::string Where() const {
        return "round " + std::to_string(m_round + 1) + ", tick " + std::to_string(m_tick);
    }

    bool Join() {
        const std::filesystem::path directory = m_options.out / "bot";
        const std::string port = std::to_string(m_server.GetPort());
        std::string error;
        if (m_sandbox) {
            SandboxSettings settings = *m_sandbox;
            settings.hiddenFolders.push_back(std::filesystem::absolute(m_options.out));
            m_process.SetSandbox(settings, m_options.host, m_server.GetPort());
        }
        const Clock::time_point started = Clock::now();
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
            m_server.Poll(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)), events);
            for (const ServerEvent& event : events) {
                if (event.type == ServerEvent::Type::CONNECTED) {
                    if (candidate) {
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
                    m_joinMs = std::chrono::duration<double, std::milli>(event.time - started).count();
                    m_server.MarkNamed(event.client);
                    return true;
                } else {
                    m_errors.push_back("before joining: " + Quote(event.line) + ", expected 'NAME <name>' first");
                }
            }
            if (!m_process.IsRunning()) {
                m_joinProblem = "it ended before it joined";
                return false;
            }
        }
        m_joinProblem = candidate ? "it connected but sent no NAME line" : "it never connected";
        return false;
    }

    void PlayRound(int round, const Scenario& scenario) {
        m_round = round;
        m_tick = 0;
        MapLayout map;
        std::string error;
        [[maybe_unused]] const bool drawn = ParseMapText(scenario.map, map, error);
        MARTEN_ASSERT(drawn);
        GameState state = m_engine.StartRound(map, 0, {true, true});
        if (scenario.bomb) {
            state.bombs.push_back(*scenario.bomb);
        }
        int answered = 0;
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
        std::string outcome = state.players[0].alive ? "alive" : "died in tick " + std::to_string(m_tick);
        if (!m_client) {
            outcome = "left in tick " + std::to_string(m_tick) + ": " + m_leftBecause;
            m_errors.push_back(Where() + ": the connection closed (" + m_leftBecause + ")" +
                               (m_tick <= 1 && round > 0 ? ", right after ENDOFROUND" : ""));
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
        if (m_client) {
            m_server.Send(*m_client, kEndOfRoundMessage);
        }
    }

    /// One tick; true when the bot answered it in time.
    bool PlayTick(GameState& state, const Scenario& scenario) {
        m_server.StartTick();
        m_acted = false;
        m_action = Action::NONE;
        const std::string message = FormatTickMessage(state, kBotId);
        if (scenario.split) {
            // Cut inside the WIDTH line and inside the first map row.
            const std::size_t first = message.find("WIDTH") + 3;
            const std::size_t second = message.find("MAP\n") + 6;
            const std::string_view whole(message);
            m_server.Send(*m_client, whole.substr(0, first));
            std::this_thread::sleep_for(kSplitPause);
            m_server.Send(*m_client, whole.substr(first, second - first));
            std::this_thread::sleep_for(kSplitPause);
            m_server.Send(*m_client, whole.substr(second));
        } else {
            m_server.Send(*m_client, message);
        }
        const bool inDanger = scenario.bomb && InBlast(state);
        ++m_ticks;
        Listen(Clock::now() + std::chrono::milliseconds(m_options.tickMs), state, true);
        if (!m_client) {
            return false;
        }
        if (!m_acted && inDanger) {
            m_silentInDanger.push_back(Where() + ": no answer while standing where a bomb's blast will reach");
        }
        TickInput input;
        input.actions = {m_action, Action::NONE};
        const TickEvents events = m_engine.Step(state, input);
        for (const AppliedAction& applied : events.actions) {
            if (applied.id == kBotId && !applied.valid) {
                m_invalid.push_back(Where() + ": " + ActionName(applied.action) + " changed nothing");
            }
        }
        m_answered += m_acted ? 1 : 0;
        return m_acted;
    }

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

    void HandleLine(const ServerEvent& event, const GameState& state) {
        const ClientLine line = ParseClientLine(event.line);
        switch (line.kind) {
            case ClientLine::Kind::ACTION:
            case ClientLine::Kind::PASS:
                if (!state.players[0].alive) {
                    break;
                }
                if (m_acted) {
                    m_errors.push_back(Where() + ": a second action " + Quote(event.line) + " after '" +
                                       ActionName(m_action) + "'; one action per tick, the rest are dropped");
                    break;
                }
                m_acted = true;
                m_action = line.action;
                m_responseMs.push_back(
                    std::chrono::duration<double, std::milli>(event.time - m_server.GetLastFlushTime(*m_client))
                        .count());
                break;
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

    int PrintVerdict() {
        std::vector<std::string> faults;
        m_out << "\nVerdict for " << m_options.bot.spec << "\n";
        if (!m_joinMs) {
            m_out << "  joined: no, " << m_joinProblem << "\n";
            faults.push_back("it did not join");
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "yes, as '%s', %.0f ms after it started", m_name.c_str(), *m_joinMs);
            m_out << "  joined: " << text << "\n";
            m_out << "  answered: " << m_answered << " of " << m_ticks << " ticks\n";
            PrintList(m_out, "silent while in danger", m_silentInDanger);
            m_out << "  response time: p50 " << FormatMs(NearestRankPercentile(m_responseMs, 0.5)) << ", p99 "
                  << FormatMs(NearestRankPercentile(m_responseMs, 0.99)) << "\n";
            if (m_answered == 0) {
                faults.push_back("it never answered a tick");
            }
            if (!m_silentInDanger.empty()) {
                faults.push_back("it left ticks unanswered while a blast was coming");
            }
        }
        PrintList(m_out, "protocol errors", m_errors);
        PrintList(m_out, "invalid actions", m_invalid);
        PrintList(m_out, "died where it could have stayed alive", m_deathsWithEscape);
        PrintList(m_out, "other deaths", m_notes);
        if (!m_joinMs || !m_leftBecause.empty()) {
            PrintErrorTail();
        }
        if (!m_errors.empty()) {
            faults.push_back("protocol errors");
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

    /// The end of the bot's standard error: where a crash says why. The bot
    /// may have put a link in its place, which is not read but named.
    void PrintErrorTail() {
        const std::filesystem::path path = m_options.out / "bot" / "stderr.txt";
        std::string error;
        const std::optional<FolderHandle> root = FolderHandle::OpenRoot(m_options.out, error);
        const std::optional<FolderHandle> folder = root ? root->OpenFolder("bot", error) : std::nullopt;
        if (!folder || !folder->Holds("stderr.txt")) {
            return;
        }
        FileDescriptor descriptor = folder->OpenForReading("stderr.txt", error);
        if (!descriptor) {
            m_out << "  its standard error: " << error << "\n";
            return;
        }
        InputFile file(std::move(descriptor));
        std::deque<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line.substr(0, kStderrLineChars));
            if (lines.size() > kStderrTailLines) {
                lines.pop_front();
            }
        }
        if (lines.empty()) {
            return;
        }
        m_out << "  its standard error (" << path.string() << ") ends with:\n";
        for (const std::string& line : lines) {
            m_out << "    " << line << "\n";
        }
    }

    const CheckBotOptions& m_options;
    std::filesystem::path m_program;
    std::optional<SandboxSettings> m_sandbox;
    std::ostream& m_out;
    GameEngine m_engine;
    Server m_server;
    BotProcess m_process;
    std::optional<ClientId> m_client;
    std::string m_name;
    std::optional<double> m_joinMs;
    std::string m_joinProblem;
    std::string m_leftBecause;
    int m_round = 0;
    int m_tick = 0;
    int m_ticks = 0;
    int m_answered = 0;
    bool m_acted = false;
    Action m_action = Action::NONE;
    std::vector<double> m_responseMs;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_invalid;
    std::vector<std::string> m_silentInDanger;
    std::vector<std::string> m_deathsWithEscape;
    std::vector<std::string> m_notes;
};

}  // namespace

int RunCheckBot(const CheckBotOptions& options, const std::filesystem::path& tulipProgram, std::ostream& out) {
    const std::filesystem::path program = options.bot.kind == PlayerKind::TULIP ? tulipProgram : options.bot.program;
    const SandboxChoice sandbox = ChooseSandbox(options.sandbox, true);
    if (sandbox.refused) {
        out << "arena check-bot: " << sandbox.message << "\n";
        return 1;
    }
    out << sandbox.message << "\n";
    BotCheck check(options, program, sandbox.settings, out);
    return check.Run();
}

}  // namespace Arena
