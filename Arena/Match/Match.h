#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Match/AnswerTiming.h"
#include "Server/BotProcess.h"
#include "Players/BuiltinPlayer.h"
#include "Engine/GameEngine.h"
#include "Match/MatchObserver.h"
#include "Match/MatchOptions.h"
#include "Record/ReplayWriter.h"
#include "Record/Results.h"
#include "Server/Server.h"

namespace Arena {

/// One match from the join phase to the last round: starts the spawned bots,
/// seats the players, plays every tick against the engine with the tick timer,
/// and records the replay and the results as it goes.
class Match {
public:
    /// How Run ended.
    /// BOT_NOT_STARTED: a spawned bot could not be started, and nothing was played.
    enum class Outcome { FINISHED, INTERRUPTED, REPLAY_FAILED, BOT_NOT_STARTED };

    /// `fixedMap` replaces generated maps when set. `tulipProgram` is started for
    /// every `tulip` player. `server` must already listen when any player is not
    /// built in. Everything passed by reference must outlive the match.
    Match(const Options& options, std::optional<MapLayout> fixedMap, std::filesystem::path tulipProgram, Server& server,
          ReplayWriter& replay, MatchObserver& observer);
    /// Stops every bot that is still running.
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    /// Plays the match. Returns early with INTERRUPTED as soon as a stop signal
    /// arrives, REPLAY_FAILED when the replay cannot be written, or
    /// BOT_NOT_STARTED before the first round when a spawned bot did not start.
    Outcome Run();

    const Results& GetResults() const { return m_results; }

    /// Closes the connections (after a short flush) and stops the spawned bots.
    void Shutdown();

    /// Spawned bots start in sandboxes made with `settings`; the match adds
    /// its own output folder and the other entrants' programs to what each
    /// bot cannot see. Without it, spawned bots run unfenced, which a match
    /// whose options ask for a sandbox refuses. Call before Run.
    void SetSandbox(SandboxSettings settings) { m_sandbox = std::move(settings); }

    /// Plays without building a single replay line, for runs that keep only
    /// the results; the writer is left untouched. Call before Run.
    void SkipReplay() { m_skipReplay = true; }

private:
    struct Seat {
        int id = 0;
        BotSpec bot;
        std::string name;
        bool joined = false;
        std::optional<ClientId> client;  ///< set while its connection is open
        std::unique_ptr<BuiltinPlayer> builtin;
        std::unique_ptr<BotProcess> process;
        bool gone = false;        ///< a spawned bot that failed to start or exited before joining
        std::string unnamedDrop;  ///< why a connection of its own was dropped before it named itself
        Action action = Action::NONE;
        bool acted = false;  ///< answered this tick, with an action or a pass
        AnswerTiming answers;
        std::optional<Clock::time_point> unflushedSince;  ///< this tick's message is not all handed over yet
        std::size_t chatLines = 0;  ///< kept in this tick
        std::size_t chatBytes = 0;
    };

    bool Join();
    void StartBots();
    Seat* ChooseSeat(ClientId client);
    /// The spawned seat whose bot opened the connection between `peer` and
    /// `local`, among those waiting to join that `eligible` admits.
    template <typename Eligible>
    Seat* OwnerOf(const sockaddr_in& peer, const sockaddr_in& local, Eligible eligible, bool& known);
    /// Records a limit the sandbox stopped a bot for as the reason it left.
    void NoteLimitHit(Seat& seat);
    /// Before a round's first message: what the bots send now belongs to no
    /// tick, so actions are dropped and counted.
    void SettleBeforeRound();
    bool PlayRound(int round);
    bool PlayTick(GameState& state, const std::vector<bool>& aliveBefore);
    /// Times each tick message that went out in pieces from its last piece.
    void NoteFlushes();
    /// The events of a tick, or of the time between rounds when `state` is null.
    void HandleEvents(const std::vector<ServerEvent>& events, const GameState* state);
    void HandleLine(Seat& seat, const std::string& line, Clock::time_point time, const GameState& state);
    /// A line that came when no tick was under way.
    void HandleLineBetweenRounds(Seat& seat, const std::string& line);
    void HandleDisconnect(Seat& seat, DisconnectReason reason, const GameState* state);
    /// Finds the spawned bot whose unnamed connection was dropped, so that
    /// its author learns why it never took its seat.
    void NoteUnnamedDrop(const ServerEvent& event);
    Seat* SeatOf(ClientId client);
    /// Runs one replay write unless the replay is skipped; false once writing failed.
    template <typename Write>
    bool WriteReplay(Write write) {
        return m_skipReplay || ReportReplayWrite(write());
    }
    bool ReportReplayWrite(bool written);
    std::string Describe(const Seat& seat) const;

    const Options& m_options;
    std::optional<MapLayout> m_fixedMap;
    std::filesystem::path m_tulipProgram;
    Server& m_server;
    ReplayWriter& m_replay;
    MatchObserver& m_observer;
    GameEngine m_engine;
    std::vector<Seat> m_seats;
    Results m_results;
    std::vector<ChatLine> m_chat;
    std::vector<int> m_leaving;
    std::optional<SandboxSettings> m_sandbox;
    int m_unnamedDropsOfOthers = 0;  ///< unnamed connections not traced to a waiting seat
    bool m_replayFailed = false;
    bool m_botNotStarted = false;
    bool m_skipReplay = false;
};

}  // namespace Arena
