/*
 * Plays one match from seating the bots to the final results. Run first fills the seats, then
 * plays the rounds, each a series of ticks that send the state to the living bots, gather their
 * answers until a deadline and step the engine once. The seats are the shared state: server events
 * are traced to a seat by its connection, and the handlers leave there what the tick then hands to
 * the engine. What the engine returns goes to the results, then the replay, then the observer. A
 * stop signal or a failed replay write travels up as false, and a flag tells the two apart.
 */
#include "Match/Match.h"

#include <algorithm>

#include "Server/BotProtocol.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Server/SocketOwner.h"
#include "Server/StopSignal.h"

namespace Arena {

namespace {

/// How often the join phase looks whether a spawned bot has died.
constexpr std::chrono::milliseconds kJoinCheckInterval{50};
/// Time the last messages get to reach the bots before the connections close.
constexpr std::chrono::milliseconds kFinalFlush{500};
/// How long a sandboxed bot that left may take to end, once the match is over.
constexpr std::chrono::milliseconds kLimitReportWait{1000};

// The spec stands in as the name until Run puts in the one the bot gave when joining.
std::vector<PlayerResult> InitialResults(const Options& options) {
    std::vector<PlayerResult> players;
    for (std::size_t index = 0; index < options.bots.size(); ++index) {
        PlayerResult player;
        player.id = static_cast<int>(index) + 1;
        player.name = options.bots[index].spec;
        player.spec = options.bots[index].spec;
        players.push_back(player);
    }
    return players;
}

/// A directory name for a bot: its program's name, with anything but letters,
/// digits, '.', '-' and '_' replaced.
std::string DirectoryName(const BotSpec& bot) {
    // A program "my bot.js" becomes "my_bot.js"; each byte of a non-ASCII character is replaced on
    // its own.
    std::string name = bot.kind == PlayerKind::EXEC ? bot.program.filename().string() : bot.spec;
    for (char& character : name) {
        const bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                           (character >= '0' && character <= '9') || character == '.' || character == '-' ||
                           character == '_';
        if (!plain) {
            character = '_';
        }
    }
    return name.empty() || name == "." || name == ".." ? "bot" : name;
}

}  // namespace

Match::Match(const Options& options, std::optional<MapLayout> fixedMap, std::filesystem::path tulipProgram,
             Server& server, ReplayWriter& replay, MatchObserver& observer)
    : m_options(options),
      m_fixedMap(std::move(fixedMap)),
      m_tulipProgram(std::move(tulipProgram)),
      m_server(server),
      m_replay(replay),
      m_observer(observer),
      m_engine(options.rules),
      m_results(options.seed, options.rounds, InitialResults(options)) {
    // Sandboxing is recorded only when some bot is spawned here, since built-in and remote players
    // never run in a sandbox of this match.
    if (std::any_of(options.bots.begin(), options.bots.end(), [](const BotSpec& bot) { return IsSpawned(bot.kind); })) {
        m_results.SetSandboxed(options.sandbox);
    }
    // A seat's position is its id minus one. The tick code uses the same index for m_seats, the
    // state's players and the flags of who was alive, so this order must stay.
    for (std::size_t index = 0; index < options.bots.size(); ++index) {
        Seat seat;
        seat.id = static_cast<int>(index) + 1;
        seat.bot = options.bots[index];
        seat.name = seat.bot.spec;
        m_seats.push_back(std::move(seat));
    }
}

Match::~Match() {
    Shutdown();
}

// Connections are flushed and closed before the processes are stopped, so that bots still get the
// time of kFinalFlush to receive their last messages. Seats without a process add a null pointer
// to the list.
void Match::Shutdown() {
    m_server.FlushAndCloseAll(Clock::now() + kFinalFlush);
    for (Seat& seat : m_seats) {
        seat.client.reset();
    }
    std::vector<BotProcess*> processes;
    for (Seat& seat : m_seats) {
        processes.push_back(seat.process.get());
    }
    BotProcess::StopAll(processes);
}

Match::Outcome Match::Run() {
    m_server.SetWakeDescriptor(StopSignal::WakeDescriptor());
    // Join returns false only on a stop signal; a bot that could not start is reported through
    // m_botNotStarted instead, after the join phase has run to its end.
    if (!Join()) {
        return Outcome::INTERRUPTED;
    }
    if (m_botNotStarted) {
        // A round against a seat that never came would rate a bot that never played.
        return Outcome::BOT_NOT_STARTED;
    }
    // Names are settled only now, because a bot sends its own while joining.
    std::vector<ReplayPlayer> players;
    std::vector<std::string> names;
    for (const Seat& seat : m_seats) {
        players.push_back({seat.id, seat.name, seat.bot.spec});
        names.push_back(seat.name);
        PlayerResult& result = m_results.Player(seat.id);
        result.name = seat.name;
        result.joined = seat.joined;
    }
    ReplayHeader header;
    header.seed = m_options.seed;
    header.rules = m_options.rules;
    // A fixed map overrides the size in the options, and its text goes into the header as well, so
    // that the replay carries the board itself.
    header.width = m_fixedMap ? m_fixedMap->width : m_options.width;
    header.height = m_fixedMap ? m_fixedMap->height : m_options.height;
    header.blocks = m_options.blocks;
    if (m_fixedMap) {
        header.mapFile = MapText(*m_fixedMap);
    }
    header.tickMs = m_options.tickMs;
    header.rounds = m_options.rounds;
    header.players = players;
    if (!WriteReplay([&] { return m_replay.WriteHeader(header); })) {
        return Outcome::REPLAY_FAILED;
    }
    m_observer.OnMatchStart(names, m_options.rounds);
    for (int round = 0; round < m_options.rounds; ++round) {
        if (!PlayRound(round)) {
            // PlayRound gives false both for a stop signal and for a replay that cannot be
            // written; the flag set by ReportReplayWrite tells which it was.
            return m_replayFailed ? Outcome::REPLAY_FAILED : Outcome::INTERRUPTED;
        }
    }
    // A limit's report may come after the connection closed that it cut:
    // a sandboxed bot that left is given a moment to end and say why.
    for (Seat& seat : m_seats) {
        // Only sandboxed bots that joined and then lost their connection are waited for, each up
        // to kLimitReportWait. This has to come before WriteEnd, or a limit reported late would be
        // absent from the results in the replay.
        if (seat.process && seat.process->IsSandboxed() && seat.joined && !seat.client) {
            seat.process->WaitUntilEnded(kLimitReportWait);
        }
        NoteLimitHit(seat);
    }
    if (!WriteReplay([&] { return m_replay.WriteEnd(m_results.ToJson()); })) {
        return Outcome::REPLAY_FAILED;
    }
    return Outcome::FINISHED;
}

// Built-in players join on the spot and spawned ones get a process that has yet to connect. Remote
// seats are passed over, and Join waits for someone to take them.
void Match::StartBots() {
    for (Seat& seat : m_seats) {
        if (IsBuiltIn(seat.bot.kind)) {
            seat.builtin = MakeBuiltinPlayer(seat.bot.spec, m_options.rules, m_options.seed, seat.id,
                                             m_options.searchBudget);
            seat.joined = true;
            continue;
        }
        if (!IsSpawned(seat.bot.kind)) {
            continue;
        }
        const std::filesystem::path program = seat.bot.kind == PlayerKind::TULIP ? m_tulipProgram : seat.bot.program;
        // The id in front keeps two seats with the same program apart, as in "bots/1-my_bot.js"
        // and "bots/2-my_bot.js".
        const std::filesystem::path directory =
            m_options.out / "bots" / (std::to_string(seat.id) + "-" + DirectoryName(seat.bot));
        seat.process = std::make_unique<BotProcess>();
        seat.process->SetLimits(m_options.botLimits);
        // A sandbox was asked for but none is at hand, so the bot is refused rather than run
        // without one. Marking the seat gone keeps Join from waiting for it.
        if (m_options.sandbox && !m_sandbox) {
            seat.gone = true;
            m_botNotStarted = true;
            m_observer.OnNotice(Describe(seat) + ": cannot start it: no sandbox was made for it");
            continue;
        }
        if (m_sandbox) {
            // A copy for this seat, since the output folder and the programs of the spawned bots
            // are added to the shared settings.
            SandboxSettings settings = *m_sandbox;
            settings.hiddenFolders.push_back(std::filesystem::absolute(m_options.out));
            // The command line leaves out the bot's own program if it is among them.
            for (const Seat& other : m_seats) {
                if (other.bot.kind == PlayerKind::EXEC) {
                    settings.hiddenFiles.push_back(std::filesystem::absolute(other.bot.program));
                } else if (other.bot.kind == PlayerKind::TULIP) {
                    settings.hiddenFiles.push_back(std::filesystem::absolute(m_tulipProgram));
                }
            }
            seat.process->SetSandbox(settings, m_options.host, m_server.GetPort());
        }
        std::string error;
        // The host comes first, as tulip reads it; the port follows, and both
        // are in the environment too, for bots that would rather read that.
        const std::string port = std::to_string(m_server.GetPort());
        // A failed start does not end the loop: the other bots are still started, so that one run
        // reports every bot that cannot start.
        if (!seat.process->Start(program, {m_options.host, port}, directory, error,
                                 {"ARENA_HOST=" + m_options.host, "ARENA_PORT=" + port})) {
            seat.gone = true;
            m_botNotStarted = true;
            m_observer.OnNotice(Describe(seat) + ": " + error);
        }
    }
}

// Finds the seat whose bot opened a connection, among spawned bots that have not joined, are not
// gone and pass `eligible`. A null result has two meanings, which `known` separates: true means
// the owner was found and is none of these seats, false that the search could not tell.
template <typename Eligible>
Match::Seat* Match::OwnerOf(const sockaddr_in& peer, const sockaddr_in& local, Eligible eligible, bool& known) {
    // A sandboxed bot's keeper says which connections it opened; for the
    // others, /proc tells whose process group holds the other end.
    std::vector<pid_t> groups;
    for (Seat& seat : m_seats) {
        if (!seat.joined && seat.process && !seat.gone && eligible(seat)) {
            if (seat.process->IsSandboxed() && seat.process->OpenedConnectionFrom(peer)) {
                known = true;
                return &seat;
            }
            if (!seat.process->IsSandboxed()) {
                groups.push_back(seat.process->GetPid());
            }
        }
    }
    // With no unsandboxed bot left to match, the search of /proc is spared and `known` stays as
    // the caller set it.
    if (groups.empty()) {
        return nullptr;
    }
    const SocketOwner owner = FindSocketOwner(peer, local, groups);
    known = owner.known;
    // Turns the group back into a seat. This relies on a bot's pid being its process group's id as
    // well, as when the groups were collected above.
    for (Seat& seat : m_seats) {
        if (owner.group && seat.process && !seat.process->IsSandboxed() && seat.process->GetPid() == *owner.group &&
            !seat.joined) {
            return &seat;
        }
    }
    return nullptr;
}

// Picks a seat for a connection that has just sent its name. A traced owner comes first, so that a
// spawned bot does not use up a remote seat: with one tulip and one remote seat, tulip's
// connection goes to its own and a stranger's to the other. Null means that no seat is free for
// it, and Join then disconnects it.
Match::Seat* Match::ChooseSeat(ClientId client) {
    bool known = false;
    Seat* owner = OwnerOf(m_server.GetPeerAddress(client), m_server.GetLocalAddress(client),
                          [](const Seat&) { return true; }, known);
    if (owner != nullptr) {
        return owner;
    }
    for (Seat& seat : m_seats) {
        if (!seat.joined && seat.bot.kind == PlayerKind::REMOTE) {
            return &seat;
        }
    }
    // Without /proc to tell who connected, unsandboxed spawned bots take
    // their seats in order.
    if (!known) {
        for (Seat& seat : m_seats) {
            if (!seat.joined && seat.process && !seat.gone && !seat.process->IsSandboxed()) {
                return &seat;
            }
        }
    }
    return nullptr;
}

// Runs until each seat has joined or is gone, or the timeout passes. Connections that have not yet
// sent a line are kept in `waiting`; their first line either wins them a seat or gets them
// disconnected.
bool Match::Join() {
    StartBots();
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(m_options.joinTimeoutSeconds));
    std::vector<ClientId> waiting;
    std::vector<ServerEvent> events;
    for (;;) {
        const bool everyoneIn =
            std::all_of(m_seats.begin(), m_seats.end(), [](const Seat& seat) { return seat.joined || seat.gone; });
        if (everyoneIn || Clock::now() >= deadline) {
            break;
        }
        if (StopSignal::Requested()) {
            return false;
        }
        events.clear();
        // The wait is cut to kJoinCheckInterval so that the check for dead processes below runs
        // even when no event arrives.
        m_server.Poll(std::min(deadline, Clock::now() + kJoinCheckInterval), events);
        for (const ServerEvent& event : events) {
            Seat* seat = SeatOf(event.client);
            if (event.type == ServerEvent::Type::CONNECTED) {
                waiting.push_back(event.client);
            } else if (event.type == ServerEvent::Type::DISCONNECTED) {
                std::erase(waiting, event.client);
                if (seat != nullptr) {
                    // The seat stays joined though its client is gone, so the join phase does not
                    // wait for it again; PlayRound leaves it out for want of a connection.
                    HandleDisconnect(*seat, event.reason, nullptr);
                } else {
                    NoteUnnamedDrop(event);
                }
            } else if (seat != nullptr) {
                HandleLineBetweenRounds(*seat, event.line);
            } else {
                // The first line of a connection must be its name; anything
                // else is not a bot of this game.
                const ClientLine line = ParseClientLine(event.line);
                std::erase(waiting, event.client);
                Seat* chosen = line.kind == ClientLine::Kind::NAME ? ChooseSeat(event.client) : nullptr;
                if (chosen == nullptr) {
                    m_server.Disconnect(event.client);
                    continue;
                }
                chosen->client = event.client;
                chosen->joined = true;
                // An empty name falls back to the spec, so that notices and results always have
                // something to show.
                chosen->name = line.text.empty() ? chosen->bot.spec : line.text;
                m_server.MarkNamed(event.client);
            }
        }
        for (Seat& seat : m_seats) {
            if (!seat.joined && seat.process && !seat.gone && !seat.process->IsRunning()) {
                // Without this a bot that crashed at its start would hold up the match until the
                // join timeout.
                seat.gone = true;
                m_observer.OnNotice(Describe(seat) + " ended before it joined");
                NoteLimitHit(seat);
            }
        }
    }
    // Connections still nameless are closed here, because no seat is given out once the rounds
    // begin.
    for (const ClientId client : waiting) {
        m_server.Disconnect(client);
    }
    for (Seat& seat : m_seats) {
        if (seat.joined) {
            continue;
        }
        // A bot that connected but was dropped for sending no name gets that reason in the
        // results, which says more than that it did not join.
        if (!seat.unnamedDrop.empty()) {
            m_results.Player(seat.id).left = seat.unnamedDrop;
            m_observer.OnNotice(Describe(seat) + " " + seat.unnamedDrop + "; it takes no part");
        } else {
            m_observer.OnNotice(Describe(seat) + " did not join; it takes no part");
        }
    }
    if (m_unnamedDropsOfOthers > 0) {
        m_observer.OnNotice(std::to_string(m_unnamedDropsOfOthers) +
                            " connection(s) that no seat could be traced to were dropped before sending NAME");
    }
    return true;
}

// Takes in what bots send late, with no state, so that an answer to the last round is counted as
// sent between rounds and not played as a move in the first tick of the next. A match without
// connected bots skips the pause.
void Match::SettleBeforeRound() {
    if (std::none_of(m_seats.begin(), m_seats.end(), [](const Seat& seat) { return seat.client.has_value(); })) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + kRoundSettle;
    std::vector<ServerEvent> events;
    while (Clock::now() < deadline && !StopSignal::Requested()) {
        events.clear();
        m_server.Poll(deadline, events);
        HandleEvents(events, nullptr);
    }
}

bool Match::PlayRound(int round) {
    SettleBeforeRound();
    // Derived from the match seed and the round number, and written to the replay even when a
    // fixed map makes no use of it.
    const std::uint64_t seed = RoundSeed(m_options.seed, round);
    const MapLayout map =
        m_fixedMap ? *m_fixedMap : GenerateMap(m_options.width, m_options.height, m_options.blocks, seed);
    std::vector<bool> playing;
    for (const Seat& seat : m_seats) {
        // A bot that left in an earlier round is still marked joined, so its connection is checked
        // too.
        playing.push_back(seat.joined && (seat.builtin || seat.client));
    }
    GameState state = m_engine.StartRound(map, round, playing);
    if (!WriteReplay([&] { return m_replay.WriteRoundStart(seed, state); })) {
        return false;
    }
    m_observer.OnRoundStart(state);

    // Refreshed before each tick, because Step changes the state. After the loop it still tells
    // who was alive when the last tick began, which AddRoundEnd needs; if the round is over before
    // any tick, it is all false.
    std::vector<bool> aliveBefore(m_seats.size());
    while (!m_engine.IsRoundOver(state)) {
        for (std::size_t index = 0; index < m_seats.size(); ++index) {
            aliveBefore[index] = state.players[index].alive;
        }
        if (!PlayTick(state, aliveBefore)) {
            return false;
        }
    }
    const std::optional<int> winner = m_engine.Winner(state);
    m_results.AddRoundEnd(state, winner, aliveBefore);
    if (!WriteReplay([&] { return m_replay.WriteRoundEnd(round, state.tick, winner); })) {
        return false;
    }
    m_observer.OnRoundEnd(state, winner);
    for (Seat& seat : m_seats) {
        // Drops the messages still owed an answer, so that nothing sent later is timed from this
        // round. The bot's usual answer time is kept for the next one.
        seat.answers.Clear();
        if (seat.client) {
            m_server.Send(*seat.client, kEndOfRoundMessage);
        }
        if (seat.builtin) {
            seat.builtin->OnRoundEnd();
        }
    }
    return true;
}

// One tick in three steps: send the state and let built-in players decide, collect answers until
// the bots have acted or time is up, then step the engine and report. False means a stop signal or
// a failed replay write, and the match ends there.
bool Match::PlayTick(GameState& state, const std::vector<bool>& aliveBefore) {
    m_server.StartTick();
    // Set before any message goes out, so sending and the built-in players' thinking are taken
    // from the tick's time, not added to it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_options.tickMs);
    m_chat.clear();
    m_leaving.clear();
    for (std::size_t index = 0; index < m_seats.size(); ++index) {
        Seat& seat = m_seats[index];
        // NONE is what the engine gets for a bot that stays silent. The chat counters are reset
        // before the check for dead players, because those may still chat.
        seat.action = Action::NONE;
        seat.acted = false;
        seat.chatLines = 0;
        seat.chatBytes = 0;
        if (!aliveBefore[index]) {
            seat.answers.Clear();
            continue;
        }
        if (seat.builtin) {
            seat.action = seat.builtin->Decide(MakePlayerView(state, seat.id));
            seat.acted = seat.action != Action::NONE;
            // A built-in player decides inside the call above, so its answers count as taking no
            // time.
            if (seat.acted) {
                m_results.Player(seat.id).responseMs.push_back(0.0);
            }
        } else if (seat.client) {
            // Timed from when the whole message was handed to the network.
            const Clock::time_point sending = Clock::now();
            m_server.Send(*seat.client, FormatTickMessage(state, seat.id));
            const Clock::time_point flushed = m_server.GetLastFlushTime(*seat.client);
            // If the last flush is older than this send, part of the message is still queued, and
            // the send time serves for now. Sent at 100 ms with the last flush at 40, it is timed
            // from 100; once NoteFlushes sees a flush at 130, it is timed from 130.
            seat.answers.MessageSent(std::max(sending, flushed));
            seat.unflushedSince.reset();
            if (flushed < sending) {
                seat.unflushedSince = sending;
            }
        }
    }

    // A watched match keeps every tick at its full length so a person can follow it.
    const bool paced = m_options.watch;
    std::vector<ServerEvent> events;
    for (;;) {
        if (StopSignal::Requested()) {
            return false;
        }
        bool waiting = false;
        for (std::size_t index = 0; index < m_seats.size(); ++index) {
            const Seat& seat = m_seats[index];
            // Dead players, built-in ones and bots that have left do not hold up the tick; a bot
            // that disconnects during it drops out here on the next pass.
            waiting = waiting || (aliveBefore[index] && !seat.builtin && seat.client && !seat.acted);
        }
        if ((!waiting && !paced) || Clock::now() >= deadline) {
            break;
        }
        events.clear();
        m_server.Poll(deadline, events);
        // Must come before the events are handled: answers in this batch are timed from the moment
        // their message was flushed, and would otherwise seem slower than they were.
        NoteFlushes();
        HandleEvents(events, &state);
    }

    TickInput input;
    input.leaving = m_leaving;
    std::vector<bool> acted;
    for (const Seat& seat : m_seats) {
        // A bot that left during the tick does nothing in it, even if its action had arrived
        // before it went.
        const bool leaving = std::find(m_leaving.begin(), m_leaving.end(), seat.id) != m_leaving.end();
        input.actions.push_back(leaving ? Action::NONE : seat.action);
        // A pass answers the tick but is no action: the replay, which
        // records actions only, counts the same.
        acted.push_back(seat.action != Action::NONE);
    }
    // Here a pass does count as an answer, so this uses seat.acted and not the list built above. A
    // seat that stayed silent keeps its message owed, and its next answer may be taken as a late
    // one.
    for (Seat& seat : m_seats) {
        seat.answers.TickEnded(seat.acted);
    }
    m_results.AddTicksWithoutAction(aliveBefore, acted, m_leaving);
    // Step changes the state in place, so the replay and the observer get it as it stands after
    // the tick, along with the chat gathered during it.
    const TickEvents tickEvents = m_engine.Step(state, input);
    m_results.AddTick(tickEvents);
    if (!WriteReplay([&] { return m_replay.WriteTick(state, tickEvents, m_chat); })) {
        return false;
    }
    m_observer.OnTick(state, tickEvents, m_chat);
    return true;
}

void Match::NoteFlushes() {
    for (Seat& seat : m_seats) {
        if (!seat.unflushedSince || !seat.client) {
            continue;
        }
        const Clock::time_point flushed = m_server.GetLastFlushTime(*seat.client);
        // An older flush time belongs to an earlier message, so the mark stays until a flush at or
        // after this send is seen.
        if (flushed >= *seat.unflushedSince) {
            seat.answers.NewestFlushed(flushed);
            seat.unflushedSince.reset();
        }
    }
}

// A null `state` means that no round is running: lines are then only counted, and a bot that
// leaves need not be reported to the engine.
void Match::HandleEvents(const std::vector<ServerEvent>& events, const GameState* state) {
    for (const ServerEvent& event : events) {
        Seat* seat = SeatOf(event.client);
        if (event.type == ServerEvent::Type::CONNECTED) {
            // Seats are taken in the join phase only.
            m_server.Disconnect(event.client);
        } else if (seat == nullptr) {
            // Connections without a seat can still produce events, for example after being
            // refused, and those are ignored.
            continue;
        } else if (event.type == ServerEvent::Type::DISCONNECTED) {
            HandleDisconnect(*seat, event.reason, state);
        } else if (state != nullptr) {
            HandleLine(*seat, event.line, event.time, *state);
        } else {
            HandleLineBetweenRounds(*seat, event.line);
        }
    }
}

void Match::HandleLine(Seat& seat, const std::string& text, Clock::time_point time, const GameState& state) {
    const ClientLine line = ParseClientLine(text);
    PlayerResult& result = m_results.Player(seat.id);
    switch (line.kind) {
        case ClientLine::Kind::ACTION:
        case ClientLine::Kind::PASS: {
            if (!state.players[static_cast<std::size_t>(seat.id - 1)].alive) {
                break;  // a dead bot's late actions change nothing
            }
            // Timed before the check for a second answer, so that each one settles the message it
            // belongs to. If a late answer and the current one arrive in the same tick, the first
            // becomes the action, timed from the older message, and the second is timed from the
            // newer one but dropped as an action.
            if (const std::optional<AnswerTiming::Answer> answer = seat.answers.Answered(time)) {
                result.responseMs.push_back(answer->milliseconds);
                result.lateAnswers += answer->late ? 1 : 0;
            }
            // The first action or pass of a tick stands. Later actions are counted as dropped,
            // while a later pass goes uncounted.
            if (seat.acted) {
                result.droppedActions += line.kind == ClientLine::Kind::ACTION ? 1 : 0;
                break;
            }
            seat.acted = true;
            seat.action = line.action;
            result.passes += line.kind == ClientLine::Kind::PASS ? 1 : 0;
            break;
        }
        case ClientLine::Kind::SAY:
            if (line.text.empty()) {
                break;
            }
            // A line over the limit is refused whole, not shortened, and uses up none of the
            // allowance, so a shorter one after it may still fit.
            if (seat.chatLines >= kMaxChatLinesPerTick || seat.chatBytes + line.text.size() > kMaxChatBytesPerTick) {
                ++result.droppedChat;
                break;
            }
            ++seat.chatLines;
            seat.chatBytes += line.text.size();
            m_chat.push_back({seat.id, line.text});
            break;
        // A seated bot cannot change its name; another NAME line counts like any line the game has
        // no use for.
        case ClientLine::Kind::NAME:
        case ClientLine::Kind::OTHER:
            ++result.otherLines;
            break;
    }
}

void Match::HandleLineBetweenRounds(Seat& seat, const std::string& text) {
    // Chat has no tick to be shown in; a pass asks for nothing.
    const ClientLine line = ParseClientLine(text);
    PlayerResult& result = m_results.Player(seat.id);
    if (line.kind == ClientLine::Kind::ACTION) {
        ++result.actionsBetweenRounds;
    } else if (line.kind == ClientLine::Kind::NAME || line.kind == ClientLine::Kind::OTHER) {
        ++result.otherLines;
    }
}

// Called from several places, since a limit may be reported before or after the connection closes.
// Comparing with the stored reason keeps the notice to one per limit.
void Match::NoteLimitHit(Seat& seat) {
    const std::string limit = seat.process ? seat.process->LimitHit() : "";
    if (!limit.empty() && m_results.Player(seat.id).left != limit) {
        m_results.Player(seat.id).left = limit;
        m_observer.OnNotice(Describe(seat) + " " + limit + "; its sandbox stopped it");
    }
}

void Match::HandleDisconnect(Seat& seat, DisconnectReason reason, const GameState* state) {
    seat.client.reset();
    const std::string why = DescribeDisconnect(reason, m_server.Limits());
    // An ordinary close leaves the recorded reason alone. NoteLimitHit comes afterwards, so that a
    // sandbox limit, the underlying cause, replaces the reason the server gave.
    if (reason != DisconnectReason::CLOSED) {
        m_results.Player(seat.id).left = why;
    }
    NoteLimitHit(seat);
    m_observer.OnNotice(Describe(seat) + " left: " + why);
    // Only a living player in a running round has to be taken out by the engine. It cannot be
    // listed twice, because with its client reset SeatOf no longer finds it.
    if (state != nullptr && state->players[static_cast<std::size_t>(seat.id - 1)].alive) {
        m_leaving.push_back(seat.id);
    }
}

void Match::NoteUnnamedDrop(const ServerEvent& event) {
    // Connections that made way for newer ones come by the hundred in a
    // flood, and each search of /proc takes milliseconds: only those that
    // outlived the name deadline, at most a table's worth each time, are traced.
    if (event.reason != DisconnectReason::NO_NAME) {
        if (event.reason == DisconnectReason::NO_ROOM) {
            ++m_unnamedDropsOfOthers;
        }
        return;
    }
    // The bot still holds its end of the connection, so /proc can tell whose it was.
    bool known = false;
    // Seats that already have a reason are not searched for again, so the first one stays. Unlike
    // ChooseSeat, this does not fall back on seat order, and `known` goes unused.
    Seat* owner = OwnerOf(event.peer, event.local, [](const Seat& seat) { return seat.unnamedDrop.empty(); }, known);
    if (owner != nullptr) {
        owner->unnamedDrop = DescribeDisconnect(event.reason, m_server.Limits());
        return;
    }
    ++m_unnamedDropsOfOthers;
}

// Null for a connection that has not been given a seat. Seats without a client never match, as an
// empty optional is unequal to any id.
Match::Seat* Match::SeatOf(ClientId client) {
    for (Seat& seat : m_seats) {
        if (seat.client == client) {
            return &seat;
        }
    }
    return nullptr;
}

// Passes the outcome of a write through, so that callers can test it directly. Only the first
// failure is announced, and the flag it sets makes Run return REPLAY_FAILED.
bool Match::ReportReplayWrite(bool written) {
    if (!written && !m_replayFailed) {
        m_replayFailed = true;
        m_observer.OnNotice(m_replay.Error());
    }
    return written;
}

// Until a bot has joined, the name shown is its spec, as in "player 2 (tulip)".
std::string Match::Describe(const Seat& seat) const {
    return "player " + std::to_string(seat.id) + " (" + seat.name + ")";
}

}  // namespace Arena
