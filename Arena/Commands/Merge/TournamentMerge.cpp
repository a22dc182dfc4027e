/*
 * Merges the shards of one tournament into one folder and computes the standings anew from their
 * rounds. Merger::Run reads and checks the shards before it opens and locks the output folder, so
 * a refusal over the shards leaves that folder untouched. The rounds stay where they were read, in
 * m_shards and m_outRounds; AuditRounds picks pointers to those that count, and this one selection
 * feeds both the standings and the new rounds file. Damaged lines and conflicting copies do not
 * stop the merge, but they make its exit status a failure.
 */
#include "Commands/Merge/TournamentMerge.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Files/FolderHandle.h"
#include "Files/FolderLock.h"
#include "Players/BuiltinPlayer.h"
#include "Tournament/RoundRecord.h"
#include "Tournament/RoundsAudit.h"
#include "Tournament/Standings.h"
#include "Tournament/TournamentFile.h"
#include "Commands/Tournament/TournamentOptions.h"
#include "Commands/Tournament/StandingsReport.h"

namespace Arena {

namespace {

// The exit status when the shards or --out are refused and nothing is merged.
constexpr int kRefused = 2;
// Covers a failed write, but also a merge that was written after lines or conflicting rounds had
// been left out.
constexpr int kFailure = 1;
/// Missing encounters are listed by index up to this many per shard.
constexpr std::size_t kListedMissing = 12;

/// Thrown when the shards cannot be merged at all; RunMerge turns it into exit status 2.
struct Refusal {
    std::string message;
};

constexpr const char* kTournamentFile = "tournament.json";
constexpr const char* kRoundsFile = "rounds.jsonl";

/// A round as read, with the line it stood on.
struct ReadRound {
    RoundRecord round;
    int line = 0;
};

// Later steps hold pointers to these objects and their rounds, so m_shards must not grow once it
// is filled, nor rounds once they are read.
struct ShardFolder {
    // As given on the command line, for messages; comparisons go through Canonical.
    std::filesystem::path folder;
    FolderHandle handle;
    TournamentRecord record;
    std::vector<ReadRound> rounds;
};

// Resolves links and dots, so that `a` and `./a` compare equal. The weak form accepts a path whose
// end does not exist yet, as a new --out may not; on an error the absolute path is used instead.
std::filesystem::path Canonical(const std::filesystem::path& folder) {
    std::error_code code;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, code);
    return code ? std::filesystem::absolute(folder) : canonical;
}

/// "3, 6, 9 and 4 more"
std::string ListOf(const std::vector<int>& encounters) {
    std::string text;
    // With 14 encounters, the first 12 are written out, followed by "and 2 more".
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
            // Skips the option's value as well: `--shard I/N --seed 7` leaves `--seed 7`.
            ++index;
        } else {
            kept.push_back(arguments[index]);
        }
    }
    return kept;
}

// Carries out one merge. Run may be called once per object, since it adds to m_shards and the
// counters without clearing them, and the options and command are held by reference and must
// outlive the object.
class Merger {
public:
    Merger(const MergeOptions& options, const std::string& command, std::ostream& out, std::ostream& errors)
        : m_options(options), m_command(command), m_out(out), m_errors(errors) {}

    int Run();

private:
    void ReadShards();
    /// Opens and locks --out; refuses one that is a shard, or holds a
    /// tournament that is not to be merged into (without --update, any).
    void OpenOut();
    /// The rounds of `folder`'s rounds.jsonl; damaged lines are reported and skipped.
    std::vector<ReadRound> ReadRoundsOf(const std::filesystem::path& folder, const FolderHandle& handle,
                                        const TournamentRecord& record);
    void ReadRounds(ShardFolder& shard);
    void CheckEncounters();
    /// The rounds that go into the merge, in encounter and round order, with what was left out said.
    std::vector<const RoundRecord*> AuditRounds();
    void ShowCoverage(const Standings& standings);
    bool Write(const Standings& standings, const RatedStandings& rated, const std::vector<const RoundRecord*>& kept,
               std::string& error);

    const MergeOptions& m_options;
    const std::string& m_command;
    std::ostream& m_out;
    std::ostream& m_errors;
    std::vector<ShardFolder> m_shards;
    // Empty until OpenOut has succeeded; Write dereferences it without asking.
    std::optional<FolderHandle> m_outFolder;
    std::optional<FolderLock> m_lock;  ///< held on --out: one arena writes it
    std::vector<ReadRound> m_outRounds;  ///< --update: the rounds --out holds
    std::optional<SprtOptions> m_sprt;
    // Set by a skipped line or a rounds file that gave an error, but not by a last line cut short.
    bool m_damaged = false;
    // Counts skipped lines only; zero while m_damaged is set means that a file could not be read.
    int m_damagedLines = 0;
    // Counts audit findings about differing copies, not the encounters where --out was preferred
    // to a shard.
    int m_conflicts = 0;
};

// Fills m_shards and m_sprt, and throws a Refusal at the first folder that is repeated, holds no
// tournament or does not belong with the others.
void Merger::ReadShards() {
    std::map<std::filesystem::path, std::filesystem::path> seenFolders;
    for (const std::filesystem::path& folder : m_options.shards) {
        const std::filesystem::path canonical = Canonical(folder);
        // The map keeps the folder as first given, so the message can show both spellings, for
        // example `s1` and `./s1`.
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
    // There is a first shard because the option parser requires at least one. Later steps take the
    // schedule, names and encounter count from it alone, which relies on the hash comparison that
    // follows.
    const ShardFolder& first = m_shards.front();
    for (const ShardFolder& shard : m_shards) {
        if (shard.record.hash != first.record.hash) {
            throw Refusal{shard.folder.string() + " is a shard of another tournament: its schedule hash is " +
                          shard.record.hash + ", that of " + first.folder.string() + " is " + first.record.hash};
        }
    }
    std::map<std::pair<int, int>, const ShardFolder*> byShard;
    for (const ShardFolder& shard : m_shards) {
        // Index and count form the key together, so index 0 of 2 and index 0 of 3 may both be
        // given; whether their rounds overlap is left to CheckEncounters.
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
    m_sprt = parsed.options.sprt;
}

void Merger::OpenOut() {
    const std::filesystem::path canonical = Canonical(m_options.out);
    // Has to come before anything is written: a merge into a shard's folder would replace that
    // shard's own rounds.
    for (const ShardFolder& shard : m_shards) {
        if (Canonical(shard.folder) == canonical) {
            throw Refusal{"--out: " + m_options.out.string() + " is one of the shards"};
        }
    }
    std::string error;
    m_outFolder = FolderHandle::MakeRoot(m_options.out, error);
    if (!m_outFolder) {
        throw Refusal{"--out: " + error};
    }
    // Taken before the contents are looked at, so that another arena holding to the lock cannot
    // change them between this check and the write. The member keeps it for the rest of the merge.
    m_lock = FolderLock::Take(*m_outFolder, error);
    if (!m_lock) {
        throw Refusal{"--out: " + error};
    }
    // Either file alone makes the folder count as holding a tournament. With neither, it can be
    // used with or without --update, whatever else is in it.
    if (!m_outFolder->Holds(kTournamentFile) && !m_outFolder->Holds(kRoundsFile)) {
        return;
    }
    if (!m_options.update) {
        // Its rounds may be ones no shard holds (a merge that was resumed
        // played them): replacing them would lose them.
        throw Refusal{"--out: " + m_options.out.string() +
                      " already holds a tournament; to merge into an earlier merge of these shards and keep its "
                      "rounds, add --update, or choose another folder"};
    }
    const std::optional<TournamentRecord> existing = ReadTournamentFile(*m_outFolder, kTournamentFile, error);
    if (!existing) {
        throw Refusal{"--out: " + error};
    }
    // A merge is stored with the whole-tournament Shard(), so another count shows that --out is a
    // single shard's folder.
    if (existing->hash != m_shards.front().record.hash || existing->shard.count != 1) {
        throw Refusal{"--out: " + m_options.out.string() +
                      " holds another tournament than these shards' (or a shard of it); choose another folder"};
    }
    m_outRounds = ReadRoundsOf(m_options.out, *m_outFolder, *existing);
}

// Reports problems on m_errors instead of throwing a Refusal, and returns the readable rounds in
// file order, so the merge can go on with them.
std::vector<ReadRound> Merger::ReadRoundsOf(const std::filesystem::path& folder, const FolderHandle& handle,
                                            const TournamentRecord& record) {
    const std::filesystem::path path = folder / kRoundsFile;
    std::vector<ReadRound> rounds;
    const RoundsReadEnd end =
        ForEachRoundLine(handle, kRoundsFile, record.schedule.entrants, record.schedule.players,
                         {[&](const RoundRecord& round, int line) { rounds.push_back({round, line}); },
                          [&](const DamagedLine& damaged) {
                              m_errors << "arena merge: " << path.string() << ":" << damaged.line << ": "
                                       << damaged.reason << "; the line is skipped" << std::endl;
                              m_damaged = true;
                              ++m_damagedLines;
                          }});
    // Sets m_damaged without counting a line, which is how the closing message in Run tells this
    // case from skipped lines.
    if (!end.error.empty()) {
        m_errors << "arena merge: " << end.error << "; its encounters count as missing" << std::endl;
        m_damaged = true;
    }
    // m_damaged is left alone here: a cut last line is what a stopped run normally leaves, and by
    // itself it does not make the merge fail.
    if (end.tornLine > 0) {
        // What a shard stopped in the middle of writing leaves: its round was not finished on disk.
        m_errors << "arena merge: " << path.string()
                 << ": the last line was cut short, as a stopped run leaves it; it is skipped" << std::endl;
    }
    return rounds;
}

// Reads one shard's rounds and refuses the whole merge if one of them does not belong to that
// shard.
void Merger::ReadRounds(ShardFolder& shard) {
    const TournamentRecord& record = shard.record;
    const Schedule schedule(record.schedule);
    shard.rounds = ReadRoundsOf(shard.folder, shard.handle, record);
    for (const ReadRound& read : shard.rounds) {
        const RoundRecord& round = read.round;
        // An empty text means that encounter, seating and map seed agree with the schedule. A
        // round can fit the schedule and still be another shard's, so the shard is asked as well.
        const std::string misfit = schedule.Misfit(round.encounter, round.Seating(), round.mapSeed);
        if (!misfit.empty() || !record.shard.Contains(record.schedule, round.encounter)) {
            throw Refusal{(shard.folder / kRoundsFile).string() + " holds a round of encounter " +
                          std::to_string(round.encounter) + " that is not one of shard " + record.shard.Text() +
                          "'s encounters (line " + std::to_string(read.line) + (misfit.empty() ? "" : ": " + misfit) +
                          ")"};
        }
    }
}

void Merger::CheckEncounters() {
    // Shards of different counts (a tournament split 2 ways, then 3) may
    // overlap; no encounter may come from two of them. The lowest shared
    // encounter is named, so the message does not depend on the order in
    // which a shard's rounds happened to finish.
    std::map<int, std::vector<const ShardFolder*>> owners;
    for (const ShardFolder& shard : m_shards) {
        for (const ReadRound& read : shard.rounds) {
            // The outer loop goes shard by shard, so comparing with the last holder is enough to
            // list each shard once: two rounds of encounter 4 in one shard give one holder, and a
            // third round in another shard makes it two.
            std::vector<const ShardFolder*>& holders = owners[read.round.encounter];
            if (holders.empty() || holders.back() != &shard) {
                holders.push_back(&shard);
            }
        }
    }
    // An ordered map, so the lowest shared encounter is met first.
    for (const auto& [encounter, holders] : owners) {
        if (holders.size() > 1) {
            throw Refusal{"encounter " + std::to_string(encounter) + " is in both " + holders[0]->folder.string() +
                          " and " + holders[1]->folder.string()};
        }
    }
}

// Chooses the rounds that count. The returned pointers lead into m_shards and m_outRounds, which
// must stay unchanged for as long as the selection is used.
std::vector<const RoundRecord*> Merger::AuditRounds() {
    const TournamentRecord& first = m_shards.front().record;
    RoundsAudit audit(first.schedule, Shard());
    // --update: an encounter whole in --out stays as it is there; a shard's
    // copy that differs (the merge was resumed and played it too) is left out.
    std::map<std::pair<int, int>, std::string> outLines;
    std::map<int, int> outRounds;
    for (const ReadRound& read : m_outRounds) {
        const std::pair key{read.round.encounter, read.round.round};
        // The insertion fails for a round already seen, so a repeated line cannot make an
        // encounter look whole: with 4 players, lines for rounds 0, 1, 2 and 2 count as 3.
        if (outLines.emplace(key, RoundToJson(read.round).dump()).second) {
            ++outRounds[read.round.encounter];
        }
    }
    // An encounter is whole when it has as many different rounds as a match has players.
    const auto wholeInOut = [&](int encounter) {
        const auto found = outRounds.find(encounter);
        return found != outRounds.end() && found->second == first.schedule.players;
    };
    // Each round that goes to the audit, with its file and line for the findings.
    std::vector<std::pair<const ReadRound*, std::string>> noted;
    for (const ReadRound& read : m_outRounds) {
        noted.emplace_back(&read, (m_options.out / kRoundsFile).string() + ":" + std::to_string(read.line));
    }
    std::set<int> differing;
    for (const ShardFolder& shard : m_shards) {
        for (const ReadRound& read : shard.rounds) {
            // The shard's copy of such an encounter never reaches the audit, so it is not reported
            // as a duplicate; a difference is only remembered. An encounter that --out holds in
            // part goes on with rounds from both places.
            if (wholeInOut(read.round.encounter)) {
                const auto kept = outLines.find({read.round.encounter, read.round.round});
                if (kept->second != RoundToJson(read.round).dump()) {
                    differing.insert(read.round.encounter);
                }
                continue;
            }
            noted.emplace_back(&read, (shard.folder / kRoundsFile).string() + ":" + std::to_string(read.line));
        }
    }
    for (const auto& [read, where] : noted) {
        audit.Note(read->round, where);
    }
    // The second pass runs only if noting all rounds has left something to compare, and it needs
    // the same rounds with the same places.
    if (audit.NeedsSecondLook()) {
        for (const auto& [read, where] : noted) {
            audit.Compare(read->round, where);
        }
    }
    for (const std::string& finding : audit.Findings("left out")) {
        m_errors << "arena merge: " << finding << std::endl;
        // Findings are told apart by their wording, and only those with this phrase count as
        // conflicts. Changing the phrase in the audit would change the exit status of a merge.
        if (finding.find("different content") != std::string::npos) {
            ++m_conflicts;
        }
    }
    // Only reported, not added to m_conflicts: the rounds in --out win by rule, so this alone does
    // not make the merge fail.
    if (!differing.empty()) {
        m_errors << "arena merge: " << differing.size()
                 << (differing.size() == 1 ? " encounter is" : " encounters are")
                 << " in --out and in a shard with different rounds (a resumed merge played them too): the rounds in "
                 << m_options.out.string() << " are kept" << std::endl;
    }
    // In encounter order, as an unsharded run at concurrency 1 completes them,
    // so the sequential test decides where that run would have stopped.
    std::sort(noted.begin(), noted.end(), [](const auto& a, const auto& b) {
        // Pairs compare the encounter first and then the round, so (2, 3) comes before (3, 0).
        return std::pair(a.first->round.encounter, a.first->round.round) <
               std::pair(b.first->round.encounter, b.first->round.round);
    });
    std::vector<const RoundRecord*> kept;
    for (const auto& [read, where] : noted) {
        // Asked after all rounds have been noted; a round refused here is missing from the
        // standings and from the merged file alike.
        if (audit.Take(read->round)) {
            kept.push_back(&read->round);
        }
    }
    return kept;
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
        // The share comes from the schedule, not from the lines the shard holds, so an encounter
        // with no rounds at all is listed as missing. Completeness comes from the merged
        // standings, so with --update a shard is also credited with encounters that --out
        // supplied.
        for (const int index :
             ShardEncounters(first.schedule, shard.record.shard, first.encounters)) {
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
    // Looks only for shards of the first one's count: with a count of 3 and indexes 0 and 2 given,
    // index 1 is reported.
    const int count = m_shards.front().record.shard.count;
    for (int index = 0; index < count; ++index) {
        if (!given.contains({index, count})) {
            m_out << "  shard " << Shard{index, count}.Text() << " not given\n";
        }
    }
}

// Writes the tournament file, the rounds and then the summaries, and stops at the first failure
// with the reason in error; files already written stay.
bool Merger::Write(const Standings& standings, const RatedStandings& rated,
                   const std::vector<const RoundRecord*>& kept, std::string& error) {
    // The schedule, hash and specs carry over from the first shard, while the fields that describe
    // a single shard's run are replaced or emptied below.
    TournamentRecord record = m_shards.front().record;
    record.arguments = WithoutShard(record.arguments);
    record.shard = Shard();
    record.concurrency.reset();
    record.mergedFrom.clear();
    for (const ShardFolder& shard : m_shards) {
        // Stored in canonical form, so the record does not depend on the directory the merge was
        // started from.
        record.mergedFrom.push_back(Canonical(shard.folder).string());
    }
    if (!WriteTournamentFile(*m_outFolder, kTournamentFile, record, error)) {
        return false;
    }
    RoundsFile rounds;
    // The rounds come from memory, so with --update those read from the old rounds.jsonl are still
    // there while that file is being replaced.
    const RoundSource source = [&kept](const RoundSink& keep, std::string&) {
        for (const RoundRecord* round : kept) {
            keep(*round);
        }
        return true;
    };
    if (!rounds.Rewrite(*m_outFolder, kRoundsFile, source)) {
        error = rounds.Error();
        return false;
    }
    // The matches themselves are not copied, so replay links may have to lead into the shards'
    // folders as well as --out.
    std::vector<std::filesystem::path> matchFolders = {m_options.out};
    for (const ShardFolder& shard : m_shards) {
        matchFolders.push_back(shard.folder);
    }
    ReportContext context;
    context.description = DescribeSchedule(record.schedule, record.encounters);
    context.seed = record.schedule.seed;
    context.hash = record.hash;
    context.scheduled = record.encounters;
    context.replayLinks = ReplayLinks(standings, m_options.out, matchFolders);
    for (std::size_t entrant = 0; entrant < record.specs.size(); ++entrant) {
        if (IsBuiltinPlayer(record.specs[entrant])) {
            context.builtIns.insert(static_cast<int>(entrant));
        }
    }
    return WriteSummaryFiles(*m_outFolder, standings, rated, context, error);
}

int Merger::Run() {
    std::vector<const RoundRecord*> kept;
    // Only these steps throw a Refusal, so status 2 means that no tournament file, rounds or
    // summary has been written, though --out may have been created.
    try {
        ReadShards();
        for (ShardFolder& shard : m_shards) {
            ReadRounds(shard);
        }
        CheckEncounters();
        OpenOut();
    } catch (const Refusal& refusal) {
        m_errors << "arena merge: " << refusal.message << std::endl;
        return kRefused;
    }
    kept = AuditRounds();
    const TournamentRecord& first = m_shards.front().record;
    Standings standings(first.names, first.schedule.players, m_sprt, first.encounters);
    // Added in the encounter order that AuditRounds sorted them into, which the sequential test
    // depends on.
    for (const RoundRecord* round : kept) {
        standings.AddRound(*round);
    }
    ShowCoverage(standings);
    const RatedStandings rated = standings.Rate();
    ShowStandings(m_out, standings, rated);
    ShowSprtVerdict(m_out, standings, first.names);
    const int scheduled = first.encounters;
    // Missing encounters alone are no failure: with 97 of 100 complete, 3 are reported with the
    // command that plays them, and the status can still be 0.
    if (standings.CompletedEncounters() < scheduled) {
        m_out << "Incomplete: " << scheduled - standings.CompletedEncounters() << " of " << scheduled
              << " encounters are missing; the standings count the others. To play the missing ones here:\n  "
              << ResumeCommand(m_command, m_options.out) << "\n";
    }
    std::string error;
    if (!Write(standings, rated, kept, error)) {
        // Flushed first, so the report comes before the error when both streams go to the same
        // terminal.
        m_out << std::flush;
        m_errors << "arena merge: " << error << std::endl;
        return kFailure;
    }
    ShowSummaryPaths(m_out, m_options.out);
    m_out << std::flush;
    // The merged files are already written at this point; the failure status only tells that
    // something was left out on the way.
    if (m_damaged || m_conflicts > 0) {
        // Say what the damage cost: a skipped line may be one no encounter needed.
        const int missing = scheduled - standings.CompletedEncounters();
        m_errors << "arena merge: merged, but ";
        // Names one cause only: skipped lines come before conflicts, and an unreadable file is
        // named when neither was counted.
        if (m_damagedLines > 0) {
            m_errors << m_damagedLines << (m_damagedLines == 1 ? " damaged line was" : " damaged lines were")
                     << " skipped (see above); ";
        } else if (m_conflicts > 0) {
            m_errors << "rounds written twice with different content were left out (see above); ";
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

// The Merger lives for this one call, and the lock it holds on --out goes with it.
int RunMerge(const MergeOptions& options, const std::string& command, std::ostream& out, std::ostream& errors) {
    Merger merger(options, command, out, errors);
    return merger.Run();
}

}  // namespace Arena
