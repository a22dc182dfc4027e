#include "Commands/Tournament/TournamentRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "Files/FolderLock.h"
#include "Match/Match.h"
#include "Match/MatchFiles.h"
#include "Match/BotPreflight.h"
#include "Match/SandboxChoice.h"
#include "Record/ReplayWriter.h"
#include "Server/Server.h"
#include "Server/StopSignal.h"
#include "Tournament/ReportPage.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"
#include "Tournament/TournamentFile.h"
#include "Commands/Tournament/ResumedRounds.h"
#include "Commands/Tournament/StandingsReport.h"

namespace Arena {

namespace {

/// The standings are shown again after this many encounters.
constexpr int kStandingsEvery = 10;
constexpr const char* kClearLine = "\r\033[K";
constexpr std::chrono::seconds kListenPatience{5};
constexpr std::chrono::milliseconds kListenRetry{20};
/// How often a worker waiting for the sequential test looks for a stop.
constexpr std::chrono::milliseconds kStopPoll{100};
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
/// before and after the round. The rounds wait until the whole encounter is
/// over and its files are on disk: only then do they count.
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
    /// What became of one encounter.
    enum class Played {
        FINISHED,     ///< its rounds are on disk and count
        FAILED,       ///< it could not be played (said in a notice); a resume plays it
        INTERRUPTED,  ///< stopped by a signal or because the run stops
    };

    int Fail(int status, const std::string& message) {
        m_errors << "arena tournament: " << message << std::endl;
        return status;
    }
    /// Everything before the first encounter, step by step; 0, or the exit
    /// status of the step that failed, after saying why.
    int Prepare();
    int LoadFixedMap();     ///< the drawn map, the schedule and its hash
    int OpenFolder();       ///< --out, locked and checked against what it holds
    int WriteRecord();      ///< tournament.json, unless the stored one is this tournament's
    int LoadRounds();       ///< the standings from the rounds.jsonl kept
    int QueueEncounters();  ///< what this run plays
    bool CheckResumedSchedule(const TournamentRecord& stored);
    void Work(int slot);
    /// Waits until `encounter` may start under the sequential test; false when the run stops meanwhile.
    bool WaitForTheTest(int encounter);
    Played PlayEncounter(const Encounter& encounter, int slot);
    /// The encounter's rounds to disk, then into the standings.
    void CommitEncounter(const std::vector<RoundRecord>& rounds);
    /// The folder cannot be written: no encounter starts after this. Only the first cause is kept.
    void FolderFailed(const std::string& error);
    bool Stopping() const { return StopSignal::Requested() || m_decided || m_folderBroken; }
    void OnNotice(int encounter, const std::string& text);
    void ShowProgress();
    bool WriteSummary(const RatedStandings& rated, std::string& error);
    std::string Resume() const {
        return ResumeCommand(m_environment.command, m_options.out, GivenHost(), m_concurrency);
    }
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
    std::optional<FolderLock> m_lock;      ///< held on --out from Prepare on: one arena writes it
    std::optional<MapLayout> m_fixedMap;
    std::optional<SandboxSettings> m_sandbox;  ///< set when spawned entrants run in sandboxes
    std::optional<Schedule> m_schedule;
    std::vector<bool> m_toPlay;             ///< by encounter: whether this run plays it
    std::vector<std::string> m_changes;     ///< the options a resume changed, as "--encounters 60"
    std::vector<std::string> m_findings;    ///< what a resume dropped from rounds.jsonl, and why
    std::string m_hash;
    std::optional<Standings> m_standings;
    RoundsFile m_rounds;
    int m_concurrency = 1;
    int m_total = 0;        ///< encounters of this shard
    int m_doneAtStart = 0;  ///< already complete when the run began
    std::atomic<int> m_next{0};
    std::atomic<bool> m_decided{false};
    std::atomic<bool> m_folderBroken{false};
    std::mutex m_mutex;  ///< guards everything below and the output
    std::condition_variable m_prefixMoved;
    std::string m_folderError;
    int m_failedEncounters = 0;
    bool m_lineShown = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastSync;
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
    m_schedule.emplace(m_options.schedule);
    m_hash = ScheduleHash(*m_schedule, SettingsText(m_options, m_fixedMap));
    return 0;
}

int TournamentRunner::OpenFolder() {
    if (m_stored && !CheckResumedSchedule(*m_stored)) {
        return kUsageError;
    }
    std::string error;
    m_folder = FolderHandle::MakeRoot(m_options.out, error);
    if (!m_folder) {
        return Fail(kUsageError, "--out: " + error);
    }
    // Taken before anything in the folder is read or written: a second arena
    // (a requeued job, a resume while the run goes on) stops here.
    m_lock = FolderLock::Take(*m_folder, error);
    if (!m_lock) {
        return Fail(kUsageError, "--out: " + error);
    }
    if (!m_stored) {
        for (const char* file : {kTournamentFile, kRoundsFile}) {
            if (m_folder->Holds(file)) {
                return Fail(kUsageError, "--out: " + m_options.out.string() + " already holds a tournament (" + file +
                                             "); continue it with --resume or choose another folder");
            }
        }
    }
    return 0;
}

int TournamentRunner::WriteRecord() {
    m_concurrency = m_options.concurrency.value_or(
        m_stored && m_stored->concurrency ? *m_stored->concurrency
                                          : DefaultConcurrency(m_options, m_environment.cores));
    if (m_stored && m_stored->hash == m_hash && m_stored->concurrency == m_concurrency) {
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
    record.encounters = m_schedule->Size();
    record.hash = m_hash;
    record.shard = m_options.shard;
    record.concurrency = m_concurrency;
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
    m_standings.emplace(names, m_options.schedule.players, m_options.sprt, m_schedule->Size());
    if (m_options.shard.count > 1) {
        // A shard plays all its encounters: stopping where its own LLR crossed
        // a bound would be a verdict, and the merge decides over every shard.
        m_standings->LeaveTheDecisionToTheMerge();
    }
    if (!m_stored) {
        return m_rounds.Open(*m_folder, kRoundsFile) ? 0 : Fail(kFailure, m_rounds.Error());
    }
    const ResumedRounds resumed =
        LoadResumedRounds(*m_folder, m_options, m_stored->mergedFrom, *m_standings, m_rounds);
    if (resumed.status != 0) {
        return Fail(resumed.status, resumed.error);
    }
    m_findings = resumed.findings;
    return 0;
}

int TournamentRunner::QueueEncounters() {
    m_toPlay.assign(static_cast<std::size_t>(m_schedule->Size()), false);
    int queued = 0;
    for (int encounter = 0; encounter < m_schedule->Size(); ++encounter) {
        if (m_options.shard.Contains(m_options.schedule, encounter)) {
            ++m_total;
            if (!m_standings->IsComplete(encounter)) {
                m_toPlay[static_cast<std::size_t>(encounter)] = true;
                ++queued;
            }
        }
    }
    m_doneAtStart = m_total - queued;
    // A test that decided before the interrupt or the end stays decided: resuming plays nothing more.
    if (const std::optional<SprtState> sprt = m_standings->Sprt(); sprt && sprt->decision != SprtDecision::CONTINUE) {
        m_decided = true;
    }
    return 0;
}

/// A resumed tournament plays what its folder holds, extended by a larger
/// --encounters or evaluated by a new --sprt: the encounters already
/// scheduled stay as they are (encounter i is the same in every longer
/// schedule), so that every stored round still counts. That the stored
/// options give the stored hash in this arena, ReadTournamentFile checked.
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
    std::vector<BotSpec> bots;
    for (const Entrant& entrant : m_options.entrants) {
        bots.push_back(entrant.bot);
    }
    if (const std::string problem = PreflightBots(bots, m_environment.tulipProgram, m_sandbox,
                                                  m_options.match.botLimits, SlotHost(m_options.match.host, 0));
        !problem.empty()) {
        return Fail(kFailure, "--bot " + problem + "; no encounter was played");
    }
    if (const int prepared = Prepare(); prepared != 0) {
        return prepared;
    }
    StopSignal::Install();
    if (!sandbox.message.empty()) {
        m_out << sandbox.message << "\n";
    }
    m_out << "Tournament: " << DescribeSchedule(m_options.schedule, m_schedule->Size()) << "\n"
          << "Seed: " << m_options.schedule.seed << "  hash: " << m_hash;
    if (m_options.shard.count > 1) {
        m_out << "  shard " << m_options.shard.Text() << " (" << m_total << " encounters)";
    }
    m_out << "\n";
    for (const std::string& change : m_changes) {
        m_out << "Resuming with " << change << "\n";
    }
    for (const std::string& finding : m_findings) {
        m_out << "Resuming: " << finding << "\n";
    }
    if (m_doneAtStart > 0) {
        m_out << "Resuming: " << m_doneAtStart << " of " << m_total << " encounters already played\n";
    }
    if (m_decided) {
        m_out << "The sequential test has decided already: no encounter is left to play\n";
    }
    const int workers = std::max(1, std::min(m_concurrency, m_total - m_doneAtStart));
    m_out << "Concurrency: " << m_concurrency << " (matches on " << SlotHost(m_options.match.host, 0)
          << (workers > 1 ? " to " + SlotHost(m_options.match.host, workers - 1) : std::string()) << ", port "
          << m_options.match.port << ")\n"
          << "Files: " << m_options.out.string() << "/" << std::endl;

    m_start = std::chrono::steady_clock::now();
    m_lastSync = m_start;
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
    // The rounds reach the disk before the standings that count them.
    if (!m_folderBroken && !m_rounds.Sync()) {
        FolderFailed(m_rounds.Error());
    }
    std::string summaryError;
    const bool summaryWritten = !m_folderBroken && WriteSummary(rated, summaryError);
    std::vector<std::string> names;
    for (const Entrant& entrant : m_options.entrants) {
        names.push_back(entrant.name);
    }
    ShowSprtVerdict(m_out, *m_standings, names);
    if (m_options.shard.count > 1) {
        m_out << "These are shard " << m_options.shard.Text()
              << "'s encounters only: arena merge puts the shards together.\n";
    }
    ShowSummaryPaths(m_out, m_options.out, summaryWritten);
    m_out << std::flush;
    if (m_folderBroken) {
        const int kept = m_standings->CompletedEncounters();
        return Fail(kFailure, m_folderError + "; the tournament stopped with " + std::to_string(kept) +
                                  (kept == 1 ? " encounter" : " encounters") +
                                  " on disk, all of them kept. Once the folder can be written, continue with:\n  " +
                                  Resume());
    }
    if (!summaryWritten) {
        return Fail(kFailure, summaryError);
    }
    if (interrupted) {
        m_errors << "arena tournament: interrupted; every finished encounter is kept. Continue with:\n  " << Resume()
                 << std::endl;
        return 128 + StopSignal::Signal();
    }
    if (m_failedEncounters > 0) {
        return Fail(kFailure, std::to_string(m_failedEncounters) +
                                  " encounters could not be played; play them with " + Resume());
    }
    return 0;
}

void TournamentRunner::Work(int slot) {
    for (;;) {
        if (Stopping()) {
            return;
        }
        const int next = m_next++;
        if (next >= m_schedule->Size()) {
            return;
        }
        if (!m_toPlay[static_cast<std::size_t>(next)]) {
            continue;
        }
        if (!WaitForTheTest(next)) {
            return;
        }
        if (PlayEncounter(m_schedule->At(next), slot) == Played::FAILED) {
            std::lock_guard lock(m_mutex);
            ++m_failedEncounters;
            m_prefixMoved.notify_all();
        }
    }
}

bool TournamentRunner::WaitForTheTest(int encounter) {
    if (!m_options.sprt || m_options.shard.count > 1) {
        return true;
    }
    // The test decides on the schedule's completed prefix: an encounter far
    // beyond it would likely be played in vain, so a worker waits for the
    // prefix to come within twice the concurrency. A failed encounter leaves
    // a gap the prefix never closes, and the wait ends.
    std::unique_lock lock(m_mutex);
    while (encounter >= m_standings->TestedPrefix() + 2 * m_concurrency && m_failedEncounters == 0) {
        if (Stopping()) {
            return false;
        }
        m_prefixMoved.wait_for(lock, kStopPoll);
    }
    return !m_decided;
}

TournamentRunner::Played TournamentRunner::PlayEncounter(const Encounter& encounter, int slot) {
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
    ReplayWriter replay;
    const auto notice = [this, &encounter, &replay](const std::string& text) {
        // The replay's own failure is the folder's: said once, for the whole run.
        if (!replay.Error().empty() && text == replay.Error()) {
            FolderFailed(text);
        } else {
            OnNotice(encounter.index, text);
        }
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
            FolderFailed(error);
            return Played::INTERRUPTED;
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
            if (Stopping()) {
                return Played::INTERRUPTED;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                notice(error);
                return Played::FAILED;
            }
            std::this_thread::sleep_for(kListenRetry);
        }
    }
    if (keep && !replay.Open(*folder, kReplayFile)) {
        FolderFailed(replay.Error());
        return Played::INTERRUPTED;
    }
    std::vector<RoundRecord> rounds;
    EncounterRecorder recorder(
        encounter, [&rounds](const RoundRecord& round) { rounds.push_back(round); }, notice);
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
        FolderFailed(replay.Error());
        return Played::INTERRUPTED;
    }
    if (outcome != Match::Outcome::FINISHED) {
        return Played::INTERRUPTED;
    }
    if (keep) {
        const MatchFilesErrors errors = WriteMatchFiles(*folder, &match.GetResults());
        if (errors.Any()) {
            FolderFailed(!errors.replay.empty()    ? errors.replay
                         : !errors.results.empty() ? errors.results
                                                   : errors.page);
            return Played::INTERRUPTED;
        }
    }
    CommitEncounter(rounds);
    return Played::FINISHED;
}

void TournamentRunner::CommitEncounter(const std::vector<RoundRecord>& rounds) {
    std::lock_guard lock(m_mutex);
    if (m_folderBroken) {
        return;
    }
    // Rounds that are not on disk must not count.
    if (!m_rounds.Append(rounds)) {
        m_folderBroken = true;
        m_folderError = m_rounds.Error();
        return;
    }
    // A power cut may take the last second's rounds, never more; their
    // encounters are played again on resume.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastSync >= std::chrono::seconds(1)) {
        m_lastSync = now;
        if (!m_rounds.Sync()) {
            m_folderBroken = true;
            m_folderError = m_rounds.Error();
            return;
        }
    }
    bool completed = false;
    for (const RoundRecord& round : rounds) {
        completed = m_standings->AddRound(round) || completed;
    }
    if (!completed) {
        return;
    }
    m_prefixMoved.notify_all();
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

void TournamentRunner::FolderFailed(const std::string& error) {
    std::lock_guard lock(m_mutex);
    if (!m_folderBroken) {
        m_folderBroken = true;
        m_folderError = error;
    }
}

void TournamentRunner::OnNotice(int encounter, const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_folderBroken) {
        // The run is stopping for its folder, which it names at the end.
        return;
    }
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
    // A sequential test ends the run when it decides: its cap is no goal to count down to.
    const std::optional<SprtState> sprt = m_standings->Sprt();
    line << "[" << done << (sprt ? " encounters, at most " : "/") << m_total << (sprt ? "]" : " encounters]");
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %.1f/s", rate);
    line << numbers;
    if (rate > 0.0 && done < m_total && !sprt) {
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
    if (sprt) {
        std::snprintf(numbers, sizeof numbers, "  LLR %.2f between %.2f and %.2f", sprt->llr, sprt->bounds.lower,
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
    context.description = DescribeSchedule(m_options.schedule, m_schedule->Size());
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
