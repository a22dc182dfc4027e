#include "Commands/Merge/TournamentMerge.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Files/FolderHandle.h"
#include "Players/BuiltinPlayer.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"
#include "Tournament/TournamentFile.h"
#include "Commands/Tournament/TournamentOptions.h"
#include "Commands/Tournament/StandingsReport.h"

namespace Arena {

namespace {

constexpr int kRefused = 2;
constexpr int kFailure = 1;
/// Missing encounters are listed by index up to this many per shard.
constexpr std::size_t kListedMissing = 12;

/// Thrown when the shards cannot be merged at all; RunMerge turns it into exit status 2.
struct Refusal {
    std::string message;
};

constexpr const char* kTournamentFile = "tournament.json";
constexpr const char* kRoundsFile = "rounds.jsonl";

struct ShardFolder {
    std::filesystem::path folder;
    FolderHandle handle;
    TournamentRecord record;
    std::vector<RoundRecord> rounds;
};

std::filesystem::path Canonical(const std::filesystem::path& folder) {
    std::error_code code;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, code);
    return code ? std::filesystem::absolute(folder) : canonical;
}

/// "3, 6, 9 and 4 more"
std::string ListOf(const std::vector<int>& encounters) {
    std::string text;
    for (std::size_t index = 0; index < encounters.size() && index < kListedMissing; ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(encounters[index]);
    }
    if (encounters.size() > kListedMissing) {
        text += " and " + std::to_string(encounters.size() - kListedMissing) + " more";
    }
    return text;
}

/// The stored options without --shard: the merged folder holds the whole tournament.
std::vector<std::string> WithoutShard(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--shard") {
            ++index;
        } else {
            kept.push_back(arguments[index]);
        }
    }
    return kept;
}

class Merger {
public:
    Merger(const MergeOptions& options, const std::string& command, std::ostream& out, std::ostream& errors)
        : m_options(options), m_command(command), m_out(out), m_errors(errors) {}

    int Run();

private:
    void ReadShards();
    void CheckOut() const;
    void ReadRounds(ShardFolder& shard);
    void CheckEncounters();
    void ShowCoverage(const Standings& standings);
    bool Write(const Standings& standings, const RatedStandings& rated, std::string& error);

    const MergeOptions& m_options;
    const std::string& m_command;
    std::ostream& m_out;
    std::ostream& m_errors;
    std::vector<ShardFolder> m_shards;
    std::optional<SprtOptions> m_sprt;
    bool m_damaged = false;
    int m_damagedLines = 0;
};

void Merger::ReadShards() {
    std::map<std::filesystem::path, std::filesystem::path> seenFolders;
    for (const std::filesystem::path& folder : m_options.shards) {
        const std::filesystem::path canonical = Canonical(folder);
        if (const auto seen = seenFolders.find(canonical); seen != seenFolders.end()) {
            throw Refusal{folder.string() + " is given twice (also as " + seen->second.string() + ")"};
        }
        seenFolders.emplace(canonical, folder);
        std::string error;
        std::optional<FolderHandle> handle = FolderHandle::OpenRoot(folder, error);
        std::optional<TournamentRecord> record =
            handle ? ReadTournamentFile(*handle, kTournamentFile, error) : std::nullopt;
        if (!record) {
            throw Refusal{folder.string() + " holds no tournament: " + error};
        }
        m_shards.push_back({folder, std::move(*handle), std::move(*record), {}});
    }
    const ShardFolder& first = m_shards.front();
    for (const ShardFolder& shard : m_shards) {
        if (shard.record.hash != first.record.hash) {
            throw Refusal{shard.folder.string() + " is a shard of another tournament: its schedule hash is " +
                          shard.record.hash + ", that of " + first.folder.string() + " is " + first.record.hash};
        }
    }
    std::map<std::pair<int, int>, const ShardFolder*> byShard;
    for (const ShardFolder& shard : m_shards) {
        const auto [place, added] =
            byShard.emplace(std::pair{shard.record.shard.index, shard.record.shard.count}, &shard);
        if (!added) {
            throw Refusal{"shard " + shard.record.shard.Text() + " is given twice: " + place->second->folder.string() +
                          " and " + shard.folder.string()};
        }
    }
    // The test's settings are in the stored options only; they are in the hash,
    // so every shard has the same.
    const TournamentOptionsResult parsed = ParseStoredOptions(first.record.arguments);
    if (!parsed.run) {
        throw Refusal{first.folder.string() + ": " + parsed.message};
    }
    if (BuildSchedule(parsed.options.schedule) != first.record.encounters) {
        throw Refusal{first.folder.string() + " was written by arena " + first.record.version +
                      ", whose schedule differs from this arena's"};
    }
    m_sprt = parsed.options.sprt;
}

void Merger::CheckOut() const {
    const std::filesystem::path canonical = Canonical(m_options.out);
    for (const ShardFolder& shard : m_shards) {
        if (Canonical(shard.folder) == canonical) {
            throw Refusal{"--out: " + m_options.out.string() + " is one of the shards"};
        }
    }
    // A folder that cannot be opened holds no tournament; Write says why it cannot be written.
    std::string error;
    const std::optional<FolderHandle> out = FolderHandle::OpenRoot(m_options.out, error);
    if (!out || !out->Holds(kTournamentFile)) {
        return;
    }
    // Merging again, as more shards finish, replaces an earlier merge; a run's
    // folder holds rounds of its own and is never overwritten.
    const std::optional<TournamentRecord> existing = ReadTournamentFile(*out, kTournamentFile, error);
    if (!existing || existing->mergedFrom.empty() || existing->hash != m_shards.front().record.hash) {
        throw Refusal{
            "--out: " + m_options.out.string() +
            " already holds a tournament that is not an earlier merge of these shards; choose another folder"};
    }
}

void Merger::ReadRounds(ShardFolder& shard) {
    const TournamentRecord& record = shard.record;
    const std::filesystem::path path = shard.folder / kRoundsFile;
    RoundsFileContents contents =
        ReadRoundsFile(shard.handle, kRoundsFile, record.schedule.entrants, record.schedule.players);
    if (!contents.error.empty()) {
        m_errors << "arena merge: " << contents.error << "; its encounters count as missing" << std::endl;
        m_damaged = true;
    }
    if (contents.tornLastLine) {
        // What a shard stopped in the middle of writing leaves: its round was not finished on disk.
        m_errors << "arena merge: " << path.string()
                 << ": the last line was cut short, as a stopped run leaves it; it is skipped" << std::endl;
    }
    for (const DamagedLine& damaged : contents.damaged) {
        m_errors << "arena merge: " << path.string() << ":" << damaged.line << ": " << damaged.reason
                 << "; the line is skipped" << std::endl;
        m_damaged = true;
        ++m_damagedLines;
    }
    for (const RoundRecord& round : contents.rounds) {
        const bool scheduled = round.encounter < static_cast<int>(record.encounters.size());
        const Encounter* encounter =
            scheduled ? &record.encounters[static_cast<std::size_t>(round.encounter)] : nullptr;
        if (encounter == nullptr || round.Seating() != encounter->seating || round.mapSeed != encounter->mapSeed ||
            !record.shard.Contains(record.schedule, round.encounter)) {
            throw Refusal{path.string() + " holds a round of encounter " + std::to_string(round.encounter) +
                          " that is not one of shard " + record.shard.Text() + "'s encounters"};
        }
    }
    shard.rounds = std::move(contents.rounds);
}

void Merger::CheckEncounters() {
    // Shards of different counts (a tournament split 2 ways, then 3) may
    // overlap; no encounter may come from two of them. The lowest shared
    // encounter is named, so the message does not depend on the order in
    // which a shard's rounds happened to finish.
    std::map<int, std::vector<const ShardFolder*>> owners;
    for (const ShardFolder& shard : m_shards) {
        for (const RoundRecord& round : shard.rounds) {
            std::vector<const ShardFolder*>& holders = owners[round.encounter];
            if (holders.empty() || holders.back() != &shard) {
                holders.push_back(&shard);
            }
        }
    }
    for (const auto& [encounter, holders] : owners) {
        if (holders.size() > 1) {
            throw Refusal{"encounter " + std::to_string(encounter) + " is in both " + holders[0]->folder.string() +
                          " and " + holders[1]->folder.string()};
        }
    }
}

void Merger::ShowCoverage(const Standings& standings) {
    const TournamentRecord& first = m_shards.front().record;
    m_out << "Merging " << m_shards.size() << (m_shards.size() == 1 ? " shard" : " shards") << " of "
          << DescribeSchedule(first.schedule, first.encounters) << "\n"
          << "Seed: " << first.schedule.seed << "  hash: " << first.hash << "\n";
    std::set<std::pair<int, int>> given;
    for (const ShardFolder& shard : m_shards) {
        given.emplace(shard.record.shard.index, shard.record.shard.count);
        int share = 0;
        std::vector<int> missing;
        for (const int index :
             ShardEncounters(first.schedule, shard.record.shard, static_cast<int>(first.encounters.size()))) {
            ++share;
            if (!standings.IsComplete(index)) {
                missing.push_back(index);
            }
        }
        m_out << "  shard " << shard.record.shard.Text() << "  " << shard.folder.string() << ": "
              << share - static_cast<int>(missing.size()) << " of " << share << " encounters";
        if (!missing.empty()) {
            m_out << ", missing " << ListOf(missing);
        }
        m_out << "\n";
    }
    const int count = m_shards.front().record.shard.count;
    for (int index = 0; index < count; ++index) {
        if (!given.contains({index, count})) {
            m_out << "  shard " << Shard{index, count}.Text() << " not given\n";
        }
    }
}

bool Merger::Write(const Standings& standings, const RatedStandings& rated, std::string& error) {
    const std::optional<FolderHandle> out = FolderHandle::MakeRoot(m_options.out, error);
    if (!out) {
        return false;
    }
    TournamentRecord record = m_shards.front().record;
    record.arguments = WithoutShard(record.arguments);
    record.shard = Shard();
    record.mergedFrom.clear();
    for (const ShardFolder& shard : m_shards) {
        record.mergedFrom.push_back(Canonical(shard.folder).string());
    }
    if (!WriteTournamentFile(*out, kTournamentFile, record, error)) {
        return false;
    }
    std::vector<RoundRecord> completed;
    for (const ShardFolder& shard : m_shards) {
        for (const RoundRecord& round : shard.rounds) {
            if (standings.IsComplete(round.encounter)) {
                completed.push_back(round);
            }
        }
    }
    SortByEncounterAndRound(completed);
    RoundsFile rounds;
    if (!rounds.Rewrite(*out, kRoundsFile, completed)) {
        error = rounds.Error();
        return false;
    }
    std::vector<std::filesystem::path> matchFolders = {m_options.out};
    for (const ShardFolder& shard : m_shards) {
        matchFolders.push_back(shard.folder);
    }
    ReportContext context;
    context.description = DescribeSchedule(record.schedule, record.encounters);
    context.seed = record.schedule.seed;
    context.hash = record.hash;
    context.scheduled = static_cast<int>(record.encounters.size());
    context.replayLinks = ReplayLinks(standings, m_options.out, matchFolders);
    for (std::size_t entrant = 0; entrant < record.specs.size(); ++entrant) {
        if (IsBuiltinPlayer(record.specs[entrant])) {
            context.builtIns.insert(static_cast<int>(entrant));
        }
    }
    return WriteSummaryFiles(*out, standings, rated, context, error);
}

int Merger::Run() {
    try {
        ReadShards();
        CheckOut();
        for (ShardFolder& shard : m_shards) {
            ReadRounds(shard);
        }
        CheckEncounters();
    } catch (const Refusal& refusal) {
        m_errors << "arena merge: " << refusal.message << std::endl;
        return kRefused;
    }
    const TournamentRecord& first = m_shards.front().record;
    // In encounter order, as an unsharded run at concurrency 1 completes them,
    // so the sequential test decides where that run would have stopped.
    std::vector<const RoundRecord*> rounds;
    for (const ShardFolder& shard : m_shards) {
        for (const RoundRecord& round : shard.rounds) {
            rounds.push_back(&round);
        }
    }
    std::sort(rounds.begin(), rounds.end(), [](const RoundRecord* a, const RoundRecord* b) {
        return std::pair(a->encounter, a->round) < std::pair(b->encounter, b->round);
    });
    Standings standings(first.names, first.schedule.players, m_sprt, static_cast<int>(first.encounters.size()));
    for (const RoundRecord* round : rounds) {
        standings.AddRound(*round);
    }
    ShowCoverage(standings);
    const RatedStandings rated = standings.Rate();
    ShowStandings(m_out, standings, rated);
    ShowSprtVerdict(m_out, standings, first.names);
    const int scheduled = static_cast<int>(first.encounters.size());
    if (standings.CompletedEncounters() < scheduled) {
        m_out << "Incomplete: " << scheduled - standings.CompletedEncounters() << " of " << scheduled
              << " encounters are missing; the standings count the others. To play the missing ones here:\n  "
              << ResumeCommand(m_command, m_options.out) << "\n";
    }
    std::string error;
    if (!Write(standings, rated, error)) {
        m_out << std::flush;
        m_errors << "arena merge: " << error << std::endl;
        return kFailure;
    }
    ShowSummaryPaths(m_out, m_options.out);
    m_out << std::flush;
    if (m_damaged) {
        // Say what the damage cost: a skipped line may be one no encounter needed.
        const int missing = scheduled - standings.CompletedEncounters();
        m_errors << "arena merge: merged, but ";
        if (m_damagedLines > 0) {
            m_errors << m_damagedLines << (m_damagedLines == 1 ? " damaged line was" : " damaged lines were")
                     << " skipped (see above); ";
        } else {
            m_errors << "a rounds file could not be read (see above); ";
        }
        if (missing == 0) {
            m_errors << "no encounter is missing without " << (m_damagedLines == 1 ? "it" : "them") << std::endl;
        } else {
            m_errors << missing << " of " << scheduled << " encounters are missing" << std::endl;
        }
        return kFailure;
    }
    return 0;
}

}  // namespace

int RunMerge(const MergeOptions& options, const std::string& command, std::ostream& out, std::ostream& errors) {
    Merger merger(options, command, out, errors);
    return merger.Run();
}

}  // namespace Arena
