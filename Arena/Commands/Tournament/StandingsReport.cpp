#include "Commands/Tournament/StandingsReport.h"

#include <cstdio>

#include "Match/MatchFiles.h"
#include "Tournament/Schedule.h"


namespace Arena {

namespace {

std::string ShellQuoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~!") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

void ShowStandings(std::ostream& out, const Standings& standings, const RatedStandings& rated) {
    out << "\n" << standings.FormatStandings(rated);
    if (const std::string difference = standings.FormatDifference(rated); !difference.empty()) {
        out << difference << " (95% interval)\n";
    }
    if (rated.shown && rated.ratings.regularised) {
        out << "(someone won or lost every meeting with a group: one virtual draw per pair keeps the ratings finite)\n";
    }
    if (rated.shown && rated.ratings.separateGroups) {
        out << "(some entrants have not met, even through others: ratings compare only within each group that has)\n";
    }
    out << "\n" << standings.FormatPairwise(rated) << std::endl;
}

void ShowSprtVerdict(std::ostream& out, const Standings& standings, const std::vector<std::string>& names) {
    const std::optional<SprtState> sprt = standings.Sprt();
    if (!sprt) {
        return;
    }
    const std::string& first = names.at(0);
    const std::string& second = names.at(1);
    // A decided test stops the run early on purpose: say so, lest it read as an interrupted run.
    const bool decided = sprt->decision != SprtDecision::CONTINUE && !sprt->shardOnly;
    char llr[128];
    std::snprintf(llr, sizeof llr, "LLR %.2f, bounds %.2f and %.2f, %s%d encounters", sprt->llr, sprt->bounds.lower,
                  sprt->bounds.upper, decided ? "decided after " : "", standings.CompletedEncounters());
    if (sprt->shardOnly) {
        out << "SPRT of this shard alone: " << llr
            << ". A shard decides nothing: arena merge decides the test over all shards.\n";
        return;
    }
    out << "SPRT: ";
    if (sprt->decision == SprtDecision::ACCEPT_H1) {
        out << "H1 accepted: " << first << " is stronger than " << second << " by about " << sprt->options.elo1
            << " Elo";
    } else if (sprt->decision == SprtDecision::ACCEPT_H0) {
        out << "H0 accepted: " << first << " is not stronger than " << second << " by " << sprt->options.elo1 << " Elo";
    } else {
        out << "inconclusive";
    }
    out << " (" << llr << ")\n";
}

std::map<int, std::string> ReplayLinks(const Standings& standings, const std::filesystem::path& reportFolder,
                                       const std::vector<std::filesystem::path>& matchFolders) {
    // A folder that cannot be opened holds no page to link to.
    std::string ignored;
    std::vector<FolderHandle> roots;
    for (const std::filesystem::path& folder : matchFolders) {
        if (std::optional<FolderHandle> root = FolderHandle::OpenRoot(folder, ignored)) {
            roots.push_back(std::move(*root));
        }
    }
    std::map<int, std::string> links;
    for (const int encounter : standings.CompletedEncounterIndices()) {
        const std::filesystem::path below = std::filesystem::path("matches") / EncounterFolder(encounter);
        for (const FolderHandle& root : roots) {
            const std::optional<FolderHandle> match = root.OpenFolder(below, ignored);
            if (match && match->Holds(kReplayPageFile)) {
                const std::filesystem::path page = match->Path() / kReplayPageFile;
                std::error_code code;
                const std::filesystem::path relative = std::filesystem::relative(page, reportFolder, code);
                links[encounter] = (code ? page : relative).generic_string();
                break;
            }
        }
    }
    return links;
}

bool WriteSummaryFiles(const FolderHandle& folder, const Standings& standings, const RatedStandings& rated,
                       const ReportContext& context, std::string& error) {
    return folder.WriteWhole("standings.json", standings.ToJson(rated, context.scheduled).dump(2) + "\n", error) &&
           WriteReportPage(folder, "report.html", standings, rated, context, error);
}

void ShowSummaryPaths(std::ostream& out, const std::filesystem::path& folder, bool summaryWritten) {
    if (summaryWritten) {
        out << "Standings: " << (folder / "standings.json").string() << "\n";
    }
    out << "Rounds:    " << (folder / "rounds.jsonl").string() << "\n";
    if (summaryWritten) {
        out << "Report:    " << (folder / "report.html").string() << "\n";
    }
}

std::string ResumeCommand(const std::string& command, const std::filesystem::path& folder, const std::string& host,
                          std::optional<int> concurrency) {
    return ShellQuoted(command) + " tournament --resume " + ShellQuoted(folder.string()) +
           (concurrency ? " --concurrency " + std::to_string(*concurrency) : "") +
           (host.empty() ? "" : " --host " + ShellQuoted(host));
}

}  // namespace Arena
