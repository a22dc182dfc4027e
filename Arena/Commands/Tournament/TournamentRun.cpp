#include "Commands/Tournament/TournamentRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Engine/RuleKnobs.h"
#include "Files/FolderHandle.h"
#include "Match/Match.h"
#include "Match/MatchFiles.h"
#include "Match/SandboxChoice.h"
#include "Record/ReplayWriter.h"
#include "Server/Server.h"
#include "Server/StopSignal.h"
#include "Tournament/ReportPage.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"
#include "Tournament/TournamentFile.h"
#include "Commands/Tournament/StandingsReport.h"

namespace Arena {

namespace {

/// The standings are shown again after this many encounters.
constexpr int kStandingsEvery = 10;
constexpr const char* kClearLine = "\r\033[K";
constexpr std::chrono::seconds kListenPatience{5};
constexpr std::chrono::milliseconds kListenRetry{20};
constexpr const char* kTournamentFile = "tournament.json";
constexpr const char* kRoundsFile = "rounds.jsonl";

using Seconds = std::chrono::duration<double>;

std::string Duration(double seconds) {
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

/// Everything besides the schedule that changes what is played, as text for the hash.
std::string SettingsText(const TournamentOptions& options, const std::optional<MapLayout>& fixedMap) {
    std::ostringstream text;
    for (const Entrant& entrant : options.entrants) {
        text << "entrant " << entrant.name << '=' << entrant.bot.spec << '\n';
    }
    const Options& match = options.match;
    text << "players " << options.schedule.players << " format " << FormatName(options.schedule.format) << '\n';
    if (fixedMap) {
        text << "map-file " << HashText(MapText(*fixedMap)) << '\n';
    } else {
        text << "map " << match.width << 'x' << match.height << " blocks " << match.blocks << '\n';
    }
    text << "tick-ms " << match.tickMs;
    for (const RuleKnob& knob : kRuleKnobs) {
        text << ' ' << std::string_view(knob.flag).substr(2) << ' ' << match.rules.*knob.member;
    }
    text << '\n';
    // Only a `search` entrant without a budget of its own plays by this one,
    // and only a budget other than the default is written: the hashes of the
    // other tournaments stay.
    const bool searching = std::any_of(options.entrants.begin(), options.entrants.end(), [](const Entrant& entrant) {
        return entrant.bot.kind == PlayerKind::SEARCH && !entrant.bot.Sets(&BuiltinSettings::searchBudget);
    });
    if (searching && match.searchBudget != kDefaultSearchBudget) {
        text << "search-budget " << match.searchBudget << '\n';
    }
    if (options.sprt) {
        text << "sprt " << options.sprt->elo0 << ' ' << options.sprt->elo1 << ' ' << options.sprt->alpha << ' '
             << options.sprt->beta << '\n';
    }
    return text.str();
}

/// The tournament.json of the tournament in `folder`.
std::optional<TournamentRecord> ReadStoredTournament(const std::filesystem::path& folder, std::string& error) {
    const std::optional<FolderHandle> handle = FolderHandle::OpenRoot(folder, error);
    return handle ? ReadTournamentFile(*handle, kTournamentFile, error) : std::nullopt;
}

/// Follows one encounter's match and turns each finished round into a record:
/// the deaths come from the ticks, the statistics from the match's results
/// before and after the round.
class EncounterRecorder : public MatchObserver {
public:
    using RoundHandler = std::function<void(const RoundRecord&)>;
    using NoticeHandler = std::function<void(const std::string&)>;

    EncounterRecorder(const Encounter& encounter, RoundHandler onRound, NoticeHandler onNotice)
        : m_encounter(encounter), m_onRound(std::move(onRound)), m_onNotice(std::move(onNotice)) {}

    void Attach(const Match& match) { m_match = &match; }

    void OnMatchStart(const std::vector<std::string>&, int) override {}

    void OnRoundStart(const GameState& state) override {
        m_before = m_match->GetResults().Players();
        m_ends.clear();
        for (const PlayerState& player : state.players) {
            // Absent from the start: out from tick 0.
            m_ends.push_back(player.alive ? RoundEnd() : RoundEnd(0));
        }
    }

    void OnTick(const GameState&, const TickEvents& events, const std::vector<ChatLine>&) override {
        for (const Death& death : events.deaths) {
            m_ends[static_cast<std::size_t>(death.id - 1)] = events.tick;
        }
    }

    void OnRoundEnd(const GameState& state, std::optional<int>) override {
        RoundRecord round;
        round.encounter = m_encounter.index;
        round.round = state.round;
        round.mapSeed = m_encounter.mapSeed;
        round.ticks = state.tick;
        const std::vector<int> placings = Placings(m_ends);
        const std::vector<PlayerResult>& after = m_match->GetResults().Players();
        for (std::size_t seat = 0; seat < after.size(); ++seat) {
            const PlayerResult& now = after[seat];
            const PlayerResult& then = m_before[seat];
            PlayerRound player;
            player.entrant = m_encounter.seating[seat];
            player.joined = now.joined;
            player.end = m_ends[seat];
            player.place = placings[seat];
            player.won = now.wins > then.wins;
            player.drew = now.draws > then.draws;
            player.counts = now.counts - then.counts;
            player.responseMs.assign(now.responseMs.begin() + static_cast<std::ptrdiff_t>(then.responseMs.size()),
                                     now.responseMs.end());
            round.players.push_back(std::move(player));
        }
        m_onRound(round);
    }

    void OnNotice(const std::string& text) override { m_onNotice(text); }
    void OnMatchEnd() override {}

private:
    const Encounter& m_encounter;
    RoundHandler m_onRound;
    NoticeHandler m_onNotice;
    const Match* m_match = nullptr;
    std::vector<PlayerResult> m_before;
    std::vector<RoundEnd> m_ends;
};

class TournamentRunner {
public:
    /// `stored` is the resumed tournament's tournament.json, read once.
    TournamentRunner(TournamentOptions& options, std::optional<TournamentRecord> stored,
                     const TournamentEnvironment& environment, std::ostream& out, std::ostream& errors)
        : m_options(options),
          m_stored(std::move(stored)),
          m_environment(environment),
          m_out(out),
          m_errors(errors) {}

    int Run();

private:
    int Fail(int status, const std::string& message) {
        m_errors << "arena tournament: " << message << std::endl;
        return status;
    }
    /// Everything before the first encounter, step by step; 0, or the exit
    /// status of the step that failed, after saying why.
    int Prepare();
    int LoadFixedMap();     ///< the drawn map, the schedule and its hash
    int OpenFolder();       ///< --out, checked against what it holds
    int WriteRecord();      ///< tournament.json, unless the stored one is this tournament's
    int LoadRounds();       ///< the standings from the rounds.jsonl kept
    int QueueEncounters();  ///< what this run plays
    bool CheckResumedSchedule(const TournamentRecord& stored);
    void Work(int slot);
    bool PlayEncounter(const Encounter& encounter, int slot);
    void OnRound(const RoundRecord& round);
    void OnNotice(int encounter, const std::string& text);
    void ShowProgress();
    bool WriteSummary(const RatedStandings& rated, std::string& error);
    /// The first host when it is not the default one, for the resume command.
    std::string GivenHost() const {
        return m_options.match.host == kDefaultFirstHost ? std::string() : m_options.match.host;
    }

    TournamentOptions& m_options;
    const std::optional<TournamentRecord> m_stored;
    const TournamentEnvironment& m_environment;
    std::ostream& m_out;
    std::ostream& m_errors;
    std::optional<FolderHandle> m_folder;  ///< --out, open from Prepare on
    std::optional<MapLayout> m_fixedMap;
    std::optional<SandboxSettings> m_sandbox;  ///< set when spawned entrants run in sandboxes
    std::vector<Encounter> m_schedule;
    std::vector<Encounter> m_queue;
    std::vector<std::string> m_changes;  ///< the options a resume changed, as "--encounters 60"
    std::string m_hash;
    std::optional<Standings> m_standings;
    RoundsFile m_rounds;
    int m_concurrency = 1;
    int m_total = 0;        ///< encounters of this shard
    int m_doneAtStart = 0;  ///< already complete when the run began
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_decided{false};
    std::mutex m_mutex;  ///< guards everything below and the output
    bool m_roundsFailed = false;
    int m_failedEncounters = 0;
    bool m_lineShown = false;
    std::chrono::steady_clock::time_point m_start;
};

int TournamentRunner::Prepare() {
    for (int (TournamentRunner::*step)() :
         {&TournamentRunner::LoadFixedMap, &TournamentRunner::OpenFolder, &TournamentRunner::WriteRecord,
          &TournamentRunner::LoadRounds, &TournamentRunner::QueueEncounters}) {
        if (const int status = (this->*step)(); status != 0) {
            return status;
        }
    }
    return 0;
}

int TournamentRunner::LoadFixedMap() {
    if (!m_options.match.mapFile.empty()) {
        MapLayout map;
        std::string error;
        if (!LoadMapFile(m_options.match.mapFile, map, error, m_options.schedule.players)) {
            return Fail(kUsageError, "--map-file: " + error);
        }
        m_fixedMap = std::move(map);
    }
    m_schedule = BuildSchedule(m_options.schedule);
    m_hash = ScheduleHash(m_schedule, SettingsText(m_options, m_fixedMap));
    return 0;
}

int TournamentRunner::OpenFolder() {
    if (m_stored) {
        if (!CheckResumedSchedule(*m_stored)) {
            return kUsageError;
        }
    } else if (std::filesystem::exists(m_options.out / kTournamentFile)) {
        return Fail(kUsageError, "--out: " + m_options.out.string() +
                                     " already holds a tournament; continue it with --resume or choose another folder");
    }
    std::string error;
    m_folder = FolderHandle::MakeRoot(m_options.out, error);
    if (!m_folder) {
        return Fail(kUsageError, "--out: " + error);
    }
    return 0;
}

int TournamentRunner::WriteRecord() {
    if (m_stored && m_stored->hash == m_hash) {
        return 0;
    }
    TournamentRecord record;
    record.version = m_environment.version;
    record.arguments = m_options.arguments;
    for (const Entrant& entrant : m_options.entrants) {
        record.names.push_back(entrant.name);
        record.specs.push_back(entrant.bot.spec);
    }
    record.schedule = m_options.schedule;
    record.settings = SettingsText(m_options, m_fixedMap);
    record.encounters = m_schedule;
    record.hash = m_hash;
    record.shard = m_options.shard;
    if (m_stored) {
        record.mergedFrom = m_stored->mergedFrom;
    }
    std::string error;
    if (!WriteTournamentFile(*m_folder, kTournamentFile, record, error)) {
        return Fail(kFailure, error);
    }
    return 0;
}

int TournamentRunner::LoadRounds() {
    std::vector<std::string> names;
    for (const Entrant& entrant : m_options.entrants) {
        names.push_back(entrant.name);
    }
    m_standings.emplace(names, m_options.schedule.players, m_options.sprt, m_options.schedule.seed);
    if (m_options.shard.count > 1) {
        // A shard plays all its encounters: stopping where its own LLR crossed
        // a bound would be a verdict, and the merge decides over every shard.
        m_standings->LeaveTheDecisionToTheMerge();
    }
    const std::filesystem::path roundsPath = m_options.out / kRoundsFile;
    const RoundsFileContents contents =
        ReadRoundsFile(*m_folder, kRoundsFile, m_options.schedule.entrants, m_options.schedule.players);
    if (!contents.error.empty()) {
        return Fail(kFailure, contents.error);
    }
    if (contents.rounds.empty() && !contents.damaged.empty() && m_stored) {
        // Not one line fits: the rounds are those of another tournament.
        const DamagedLine& first = contents.damaged.front();
        return Fail(kUsageError, "--resume: " + roundsPath.string() +
                                     " holds no round of the tournament its tournament.json describes (" +
                                     std::to_string(m_options.schedule.entrants) + " entrants, " +
                                     std::to_string(m_options.schedule.players) + " seats); line " +
                                     std::to_string(first.line) + ": " + first.reason);
    }
    if (!contents.damaged.empty()) {
        // Resuming would drop the line's encounter and play it again: the
        // user decides whether the line can be repaired first.
        const DamagedLine& damaged = contents.damaged.front();
        return Fail(kFailure, roundsPath.string() + ": line " + std::to_string(damaged.line) + ": " + damaged.reason +
                                  " (repair or remove the line, then resume)");
    }
    for (const RoundRecord& round : contents.rounds) {
        const bool known = round.encounter < static_cast<int>(m_schedule.size()) &&
                           round.Seating() == m_schedule[static_cast<std::size_t>(round.encounter)].seating;
        if (known && m_options.shard.Contains(m_options.schedule, round.encounter)) {
            m_standings->AddRound(round);
        }
    }
    // Half-played encounters are played again whole: their rounds go.
    if (!(m_stored ? m_rounds.Rewrite(*m_folder, kRoundsFile, m_standings->CompletedRounds())
                   : m_rounds.Open(*m_folder, kRoundsFile))) {
        return Fail(kFailure, m_rounds.Error());
    }
    return 0;
}

int TournamentRunner::QueueEncounters() {
    for (const Encounter& encounter : m_schedule) {
        if (m_options.shard.Contains(m_options.schedule, encounter.index)) {
            ++m_total;
            if (!m_standings->IsComplete(encounter.index)) {
                m_queue.push_back(encounter);
            }
        }
    }
    m_doneAtStart = m_total - static_cast<int>(m_queue.size());
    // A test that decided before the interrupt or the end stays decided: resuming plays nothing more.
    if (const std::optional<SprtState> sprt = m_standings->Sprt(); sprt && sprt->decision != SprtDecision::CONTINUE) {
        m_decided = true;
    }
    m_concurrency = m_options.concurrency.value_or(DefaultConcurrency(m_options, m_environment.cores));
    return 0;
}

/// A resumed tournament plays what its folder holds, extended by a larger
/// --encounters or evaluated by a new --sprt: the encounters already
/// scheduled must stay as they are, so that every stored round still counts.
bool TournamentRunner::CheckResumedSchedule(const TournamentRecord& stored) {
    if (stored.arguments == m_options.arguments) {
        if (stored.hash != m_hash) {
            Fail(kUsageError, "--resume: the tournament in " + m_options.out.string() + " was written by arena " +
                                  stored.version + ", whose schedule or rules differ from this arena's (hash " +
                                  stored.hash + ", this arena gives " + m_hash + ")");
            return false;
        }
        return true;
    }
    const bool prefix = stored.encounters.size() <= m_schedule.size() &&
                        std::equal(stored.encounters.begin(), stored.encounters.end(), m_schedule.begin());
    if (!prefix) {
        Fail(kUsageError, "--resume: the tournament in " + m_options.out.string() + " was written by arena " +
                              stored.version + ", whose schedule differs from this arena's; it cannot be extended");
        return false;
    }
    const std::vector<GivenOption> before = GroupOptions(stored.arguments);
    const auto words = [](const GivenOption& option) {
        std::string text;
        for (const std::string& value : option.values) {
            text += " " + value;
        }
        return text;
    };
    for (const GivenOption& now : GroupOptions(m_options.arguments)) {
        const auto then = std::find_if(before.begin(), before.end(),
                                       [&now](const GivenOption& option) { return option.option == now.option; });
        if (then == before.end()) {
            m_changes.push_back(now.option + words(now) + " (new)");
        } else if (*then != now) {
            m_changes.push_back(now.option + words(now) + " instead of" + words(*then));
        }
    }
    return true;
}

int TournamentRunner::Run() {
    // Refused before anything is written.
    const bool spawned = std::any_of(m_options.entrants.begin(), m_options.entrants.end(),
                                     [](const Entrant& entrant) { return IsSpawned(entrant.bot.kind); });
    SandboxChoice sandbox = ChooseSandbox(m_options.match.sandbox, spawned);
    if (sandbox.refused) {
        return Fail(kFailure, sandbox.message);
    }
    if (sandbox.settings) {
        // No bot sees the records, the folders of other encounters or the
        // programs of entrants it does not meet.
        sandbox.settings->hiddenFolders.push_back(std::filesystem::absolute(m_options.out));
        for (const Entrant& entrant : m_options.entrants) {
            if (entrant.bot.kind == PlayerKind::EXEC) {
                sandbox.settings->hiddenFiles.push_back(std::filesystem::absolute(entrant.bot.program));
            }
        }
        m_sandbox = std::move(sandbox.settings);
    }
    if (const int prepared = Prepare(); prepared != 0) {
        return prepared;
    }
    StopSignal::Install();
    if (!sandbox.message.empty()) {
        m_out << sandbox.message << "\n";
    }
    m_out << "Tournament: " << DescribeSchedule(m_options.schedule, m_schedule) << "\n"
          << "Seed: " << m_options.schedule.seed << "  hash: " << m_hash;
    if (m_options.shard.count > 1) {
        m_out << "  shard " << m_options.shard.Text() << " (" << m_total << " encounters)";
    }
    m_out << "\n";
    for (const std::string& change : m_changes) {
        m_out << "Resuming with " << change << "\n";
    }
    if (m_doneAtStart > 0) {
        m_out << "Resuming: " << m_doneAtStart << " of " << m_total << " encounters already played\n";
    }
    if (m_decided) {
        m_out << "The sequential test has decided already: no encounter is left to play\n";
    }
    const int workers = std::max(1, std::min<int>(m_concurrency, static_cast<int>(m_queue.size())));
    m_out << "Concurrency: " << m_concurrency << " (matches on " << SlotHost(m_options.match.host, 0)
          << (workers > 1 ? " to " + SlotHost(m_options.match.host, workers - 1) : std::string()) << ", port "
          << m_options.match.port << ")\n"
          << "Files: " << m_options.out.string() << "/" << std::endl;

    m_start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int slot = 0; slot < workers; ++slot) {
        threads.emplace_back([this, slot] { Work(slot); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (m_lineShown && m_environment.terminal) {
        m_out << "\n";
    }

    const bool interrupted = StopSignal::Requested();
    const RatedStandings rated = m_standings->Rate();
    ShowStandings(m_out, *m_standings, rated);
    std::string error;
    const bool written = WriteSummary(rated, error);
    std::vector<std::string> names;
    for (const Entrant& entrant : m_options.entrants) {
        names.push_back(entrant.name);
    }
    ShowSprtVerdict(m_out, *m_standings, names);
    if (m_options.shard.count > 1) {
        m_out << "These are shard " << m_options.shard.Text()
              << "'s encounters only: arena merge puts the shards together.\n";
    }
    ShowSummaryPaths(m_out, m_options.out);
    if (!written) {
        return Fail(kFailure, error);
    }
    if (interrupted) {
        m_out << std::flush;
        m_errors << "arena tournament: interrupted; every finished round is kept. Continue with:\n  "
                 << ResumeCommand(m_environment.command, m_options.out, GivenHost()) << std::endl;
        return 128 + StopSignal::Signal();
    }
    if (m_roundsFailed) {
        return Fail(kFailure, "cannot write rounds: " + m_rounds.Error());
    }
    if (m_failedEncounters > 0) {
        return Fail(kFailure, std::to_string(m_failedEncounters) + " encounters could not be played; play them with " +
                                  ResumeCommand(m_environment.command, m_options.out, GivenHost()));
    }
    m_out << std::flush;
    return 0;
}

void TournamentRunner::Work(int slot) {
    for (;;) {
        if (StopSignal::Requested() || m_decided) {
            return;
        }
        const std::size_t next = m_next++;
        if (next >= m_queue.size()) {
            return;
        }
        if (!PlayEncounter(m_queue[next], slot)) {
            std::lock_guard lock(m_mutex);
            ++m_failedEncounters;
        }
    }
}

bool TournamentRunner::PlayEncounter(const Encounter& encounter, int slot) {
    Options options = m_options.match;
    options.bots.clear();
    bool connected = false;
    for (int entrant : encounter.seating) {
        options.bots.push_back(m_options.entrants[static_cast<std::size_t>(entrant)].bot);
        connected = connected || !IsBuiltIn(options.bots.back().kind);
    }
    options.rounds = encounter.Rounds();
    options.seed = encounter.mapSeed;
    options.host = SlotHost(m_options.match.host, slot);
    const std::filesystem::path below = std::filesystem::path("matches") / EncounterFolder(encounter.index);
    options.out = m_options.out / below;
    options.outGiven = true;
    const auto notice = [this, &encounter](const std::string& text) {
        OnNotice(encounter.index, text);
    };

    MapLayout map =
        m_fixedMap ? *m_fixedMap : GenerateMap(options.width, options.height, options.blocks, encounter.mapSeed);
    const bool keep = m_options.keepReplays;
    std::optional<FolderHandle> folder;
    if (keep || connected) {
        // A fresh folder: an encounter played again starts without what its
        // last attempt left, and whatever a bot planted in its place (files,
        // links, a link in place of the folder) is removed, never followed.
        std::string error;
        folder = m_folder->FreshFolder(below, error);
        if (!folder) {
            notice(error);
            return false;
        }
    }
    Server server;
    if (connected) {
        // A bot forked by a sibling match holds a copy of this slot's previous
        // listener until its exec closes it, so the address may be busy for a
        // moment; it is the same address every time, so wait for it.
        const auto deadline = std::chrono::steady_clock::now() + kListenPatience;
        std::string error;
        while (!server.Listen(options.host, static_cast<std::uint16_t>(options.port), error)) {
            if (std::chrono::steady_clock::now() >= deadline || StopSignal::Requested()) {
                notice(error);
                return false;
            }
            std::this_thread::sleep_for(kListenRetry);
        }
    }
    const std::filesystem::path replayPath = options.out / kReplayFile;
    ReplayWriter replay;
    if (keep && !replay.Open(*folder, kReplayFile)) {
        notice(replay.Error());
        return false;
    }
    EncounterRecorder recorder(
        encounter, [this](const RoundRecord& round) { OnRound(round); }, notice);
    Match match(options, std::move(map), m_environment.tulipProgram, server, replay, recorder);
    recorder.Attach(match);
    if (m_sandbox) {
        match.SetSandbox(*m_sandbox);
    }
    if (!keep) {
        match.SkipReplay();
    }
    const Match::Outcome outcome = match.Run();
    match.Shutdown();
    replay.Close();
    if (outcome == Match::Outcome::REPLAY_FAILED) {
        notice("cannot write " + replayPath.string() + ": " + replay.Error());
        return false;
    }
    if (keep) {
        const MatchFilesErrors errors =
            WriteMatchFiles(*folder, outcome == Match::Outcome::FINISHED ? &match.GetResults() : nullptr);
        for (const std::string& error : {errors.results, errors.page}) {
            if (!error.empty()) {
                notice(error);
            }
        }
    }
    return outcome == Match::Outcome::FINISHED || StopSignal::Requested();
}

void TournamentRunner::OnRound(const RoundRecord& round) {
    std::lock_guard lock(m_mutex);
    if (!m_rounds.Append(round)) {
        // Rounds that are not on disk must not count: stop taking new encounters.
        m_roundsFailed = true;
        m_decided = true;
        return;
    }
    if (!m_standings->AddRound(round)) {
        return;
    }
    const int done = m_standings->CompletedEncounters();
    if (const std::optional<SprtState> sprt = m_standings->Sprt(); sprt && sprt->decision != SprtDecision::CONTINUE) {
        m_decided = true;
    }
    ShowProgress();
    if ((done - m_doneAtStart) % kStandingsEvery == 0 && done < m_total && !m_decided) {
        if (m_environment.terminal && m_lineShown) {
            m_out << "\n";
        }
        // ShowStandings begins with the newline that ends this heading.
        m_out << "\nStandings after " << done << " of " << m_total << " encounters:";
        ShowStandings(m_out, *m_standings, m_standings->Rate());
        m_lineShown = false;
    }
}

void TournamentRunner::OnNotice(int encounter, const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_environment.terminal && m_lineShown) {
        m_out << kClearLine;
    }
    m_out << "encounter " << encounter << ": " << text << "\n";
    m_lineShown = false;
    m_out.flush();
}

void TournamentRunner::ShowProgress() {
    const int done = m_standings->CompletedEncounters();
    const double elapsed = Seconds(std::chrono::steady_clock::now() - m_start).count();
    const int playedNow = done - m_doneAtStart;
    const double rate = elapsed > 0.0 ? playedNow / elapsed : 0.0;
    std::ostringstream line;
    line << "[" << done << "/" << m_total << " encounters]";
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %.1f/s", rate);
    line << numbers;
    if (rate > 0.0 && done < m_total) {
        line << "  left " << Duration((m_total - done) / rate);
    }
    int leader = 0;
    double best = -1.0;
    const PairwiseTable& table = m_standings->Pairwise();
    for (int entrant = 0; entrant < table.Entrants(); ++entrant) {
        const int pairings = table.TotalPairings(entrant);
        const double share = pairings == 0 ? 0.0 : table.TotalPoints(entrant) / pairings;
        if (pairings > 0 && share > best) {
            best = share;
            leader = entrant;
        }
    }
    if (best >= 0.0) {
        std::snprintf(numbers, sizeof numbers, " %.1f%%", 100.0 * best);
        line << "  leader " << m_options.entrants[static_cast<std::size_t>(leader)].name << numbers;
    }
    if (const std::optional<SprtState> sprt = m_standings->Sprt()) {
        std::snprintf(numbers, sizeof numbers, "  LLR %.2f (%.2f, %.2f)", sprt->llr, sprt->bounds.lower,
                      sprt->bounds.upper);
        line << numbers;
    }
    if (m_environment.terminal) {
        m_out << kClearLine << line.str() << std::flush;
        m_lineShown = true;
    } else {
        m_out << line.str() << std::endl;
    }
}

bool TournamentRunner::WriteSummary(const RatedStandings& rated, std::string& error) {
    ReportContext context;
    context.description = DescribeSchedule(m_options.schedule, m_schedule);
    context.seed = m_options.schedule.seed;
    context.hash = m_hash;
    context.scheduled = m_total;
    context.replayLinks = ReplayLinks(*m_standings, m_options.out, {m_options.out});
    for (std::size_t entrant = 0; entrant < m_options.entrants.size(); ++entrant) {
        if (IsBuiltIn(m_options.entrants[entrant].bot.kind)) {
            context.builtIns.insert(static_cast<int>(entrant));
        }
    }
    return WriteSummaryFiles(*m_folder, *m_standings, rated, context, error);
}

}  // namespace

int RunTournament(TournamentOptions& options, const TournamentEnvironment& environment, std::ostream& out,
                  std::ostream& errors) {
    std::optional<TournamentRecord> stored;
    if (options.resumeOnly) {
        std::string error;
        stored = ReadStoredTournament(options.resume, error);
        if (!stored) {
            errors << "arena tournament: --resume: " << error << std::endl;
            return kUsageError;
        }
        TournamentOptionsResult resumed = ResumedOptions(stored->arguments, options);
        if (!resumed.run) {
            errors << resumed.message << std::endl;
            return kUsageError;
        }
        options = std::move(resumed.options);
    }
    TournamentRunner runner(options, std::move(stored), environment, out, errors);
    return runner.Run();
}

}  // namespace Arena
