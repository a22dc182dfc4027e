/*
 * Rebuilds a tournament's state from its rounds.jsonl so that play can go on from there.
 * LoadResumedRounds first feeds each readable round to a RoundsAudit and refuses damaged lines and
 * rounds of another tournament, then lets the audit compare rounds if it asks to. When replays are
 * kept, encounters without sound match files are dropped from the audit. Only the last pass
 * touches the standings and the rounds file, so a refusal leaves both as they were.
 */
#include "Commands/Tournament/ResumedRounds.h"

#include <optional>

#include "Match/MatchFiles.h"
#include "Tournament/RoundsAudit.h"
#include "Tournament/Schedule.h"
#include "Commands/CommandLine.h"

namespace Arena {

namespace {

constexpr const char* kRoundsFile = "rounds.jsonl";

/// Drops from `audit` each whole encounter whose kept match files are missing or broken.
void CheckKeptMatchFiles(const FolderHandle& folder, const TournamentOptions& options,
                         const std::vector<std::string>& mergedFrom, RoundsAudit& audit) {
    // A merged folder's encounters keep their files in the shards' folders,
    // those its resume played in its own.
    std::vector<FolderHandle> shards;
    // A shard folder that cannot be opened is passed over without a message. Its encounters are
    // then reported one by one below, unless another folder holds their files.
    for (const std::string& shard : mergedFrom) {
        std::string ignored;
        if (std::optional<FolderHandle> root = FolderHandle::OpenRoot(shard, ignored)) {
            shards.push_back(std::move(*root));
        }
    }
    // The tournament's own folder comes first, so an encounter played again after the merge is
    // judged by its new files and not by the shard's. The pointers into `shards` are taken only
    // after that vector has stopped growing.
    std::vector<const FolderHandle*> roots = {&folder};
    for (const FolderHandle& shard : shards) {
        roots.push_back(&shard);
    }
    const int scheduled = Schedule(options.schedule).Size();
    for (int encounter = 0; encounter < scheduled; ++encounter) {
        if (!audit.IsWhole(encounter)) {
            continue;
        }
        const std::filesystem::path below = std::filesystem::path("matches") / EncounterFolder(encounter);
        // Stands as the reason when none of the folders has this encounter.
        std::string error = "no folder " + (options.out / below).string() + " holds its match files";
        bool whole = false;
        for (const FolderHandle* root : roots) {
            std::string missing;
            if (const std::optional<FolderHandle> folder = root->OpenFolder(below, missing)) {
                // The first root that has the encounter's folder settles the matter, even when its
                // files are broken; later roots are not tried.
                whole = CheckMatchFiles(*folder, error);
                break;
            }
        }
        if (!whole) {
            audit.Drop(encounter, error);
        }
    }
}

/// Reads rounds.jsonl once more, keeping what `audit` takes: into the
/// standings and, when `rewrite`, into the file's new contents, which take
/// the old one's place whole. Leaves `rounds` open; the reason when it fails.
std::string KeepAuditedRounds(const FolderHandle& folder, const TournamentOptions& options, RoundsAudit& audit,
                              Standings& standings, RoundsFile& rounds, bool rewrite) {
    // Running this adds the rounds to the standings, so just one of the two branches below gets to
    // use it. The standings and the rewritten file receive the same rounds in the same order.
    const RoundSource kept = [&](const RoundSink& keep, std::string& error) {
        // No handler for damaged lines is given, because LoadResumedRounds has already returned if
        // there was one.
        error = ForEachRoundLine(folder, kRoundsFile, options.schedule.entrants, options.schedule.players,
                                 {[&](const RoundRecord& round, int) {
                                      if (audit.Take(round)) {
                                          standings.AddRound(round);
                                          keep(round);
                                      }
                                  },
                                  {}})
                    .error;
        return error.empty();
    };
    if (rewrite) {
        return rounds.Rewrite(folder, kRoundsFile, kept) ? "" : rounds.Error();
    }
    std::string error;
    // The file can stay as it is, so the rounds go to the standings only and the sink does
    // nothing.
    if (!kept([](const RoundRecord&) {}, error)) {
        return error;
    }
    return rounds.Open(folder, kRoundsFile) ? "" : rounds.Error();
}

}  // namespace

ResumedRounds LoadResumedRounds(const FolderHandle& folder, const TournamentOptions& options,
                                const std::vector<std::string>& mergedFrom, Standings& standings, RoundsFile& rounds) {
    const std::filesystem::path roundsPath = options.out / kRoundsFile;
    const int entrants = options.schedule.entrants;
    const int seats = options.schedule.players;
    RoundsAudit audit(options.schedule, options.shard);
    const auto where = [&roundsPath](int line) { return roundsPath.string() + ":" + std::to_string(line); };
    // Counts only the lines that could be read as rounds of this many entrants and seats, which
    // tells a file with one bad line from a file where no line fits.
    int read = 0;
    std::optional<DamagedLine> damaged;
    const RoundsReadEnd end = ForEachRoundLine(
        folder, kRoundsFile, entrants, seats,
        {[&](const RoundRecord& round, int line) {
             ++read;
             audit.Note(round, where(line));
         },
         [&](const DamagedLine& line) {
             // Only the first damaged line is kept, since the messages name just one.
             if (!damaged) {
                 damaged = line;
             }
         }});
    if (!end.error.empty()) {
        return {kFailure, end.error, {}};
    }
    // Has to come before the plain damage check below, which would advise repairing a line when
    // the whole file belongs elsewhere.
    if (damaged && read == 0) {
        // Not one line fits: the rounds are those of another tournament.
        return {kUsageError,
                "--resume: " + roundsPath.string() +
                    " holds no round of the tournament its tournament.json describes (" + std::to_string(entrants) +
                    " entrants, " + std::to_string(seats) + " seats); line " +
                    std::to_string(damaged->line) + ": " + damaged->reason,
                {}};
    }
    if (damaged) {
        // Resuming would drop the line's encounter and play it again: the
        // user decides whether the line can be repaired first.
        return {kFailure,
                roundsPath.string() + ": line " + std::to_string(damaged->line) + ": " + damaged->reason +
                    " (repair or remove the line, then resume)",
                {}};
    }
    if (audit.Misfits() > 0) {
        // With 40 rounds read, 40 misfits give "no round of this tournament", while 3 give "3
        // rounds of another tournament".
        const bool none = audit.Misfits() == read;
        return {kUsageError,
                "--resume: " + roundsPath.string() + " holds " +
                    (none ? std::string("no round of this tournament")
                          : std::to_string(audit.Misfits()) + " rounds of another tournament") +
                    " (" + audit.FirstMisfit() +
                    "); move the file away, or resume the other tournament in a folder of its own",
                {}};
    }
    // Unlike a damaged line, a torn last line does not stop the resume; it is only noted in the
    // audit.
    if (end.tornLine > 0) {
        audit.NoteTornLastLine(roundsPath);
    }
    if (audit.NeedsSecondLook()) {
        ForEachRoundLine(folder, kRoundsFile, entrants, seats,
                         {[&](const RoundRecord& round, int line) { audit.Compare(round, where(line)); }, {}});
    }
    // Must run before the findings are collected and the rounds kept, since it can still drop
    // encounters that looked whole from their rounds alone.
    if (options.keepReplays) {
        CheckKeptMatchFiles(folder, options, mergedFrom, audit);
    }
    ResumedRounds resumed;
    resumed.findings = audit.Findings("played again");
    // Findings decide how the file is treated: with none it is opened as it stands, with at least
    // one it is rewritten from the rounds the audit takes. They are returned even when this step
    // fails.
    resumed.error = KeepAuditedRounds(folder, options, audit, standings, rounds, !resumed.findings.empty());
    resumed.status = resumed.error.empty() ? 0 : kFailure;
    return resumed;
}

}  // namespace Arena
