/*
 * Turns a tournament's standings into what a user reads: tables on a stream, standings.json and
 * report.html in the tournament's folder, and a shell line that resumes it. The functions share no
 * state; ratings arrive ready made in a RatedStandings, so the console and the files agree as long
 * as the caller passes the same one to both. The sequential test is the exception: its state is
 * asked of the Standings directly.
 */
#include "Commands/Tournament/StandingsReport.h"

#include <algorithm>
#include <cstdio>

#include "Match/MatchFiles.h"
#include "Tournament/Schedule.h"


namespace Arena {

namespace {

// An empty word must be quoted too, or the shell would drop the argument. Within single quotes the
// one character that needs care is the quote itself: it is written as a closing quote, an escaped
// quote and an opening one, so it's becomes 'it'\''s'.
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

// The notes between the two tables explain ratings, so they depend on `rated.shown`; the tables
// themselves are printed either way.
void ShowStandings(std::ostream& out, const Standings& standings, const RatedStandings& rated) {
    out << "\n" << standings.FormatStandings(rated);
    if (const std::string difference = standings.FormatDifference(rated); !difference.empty()) {
        out << difference << "\n";
    }
    // One bounded entrant is enough for the note, and it appears once however many there are.
    if (rated.shown && std::any_of(rated.bounds.begin(), rated.bounds.end(),
                                   [](const std::optional<RatingBound>& bound) { return bound.has_value(); })) {
        out << "(no loss, no win: a perfect record has no finite rating; the data rule out the other side of the "
               "bound at 95%)\n";
    }
    if (rated.shown && rated.ratings.regularised) {
        out << "(someone won or lost every meeting with a group: one virtual draw per pair keeps the ratings finite)\n";
    }
    if (rated.shown && rated.ratings.separateGroups) {
        out << "(some entrants have not met, even through others: ratings compare only within each group that has)\n";
    }
    out << "\n" << standings.FormatPairwise(rated) << std::endl;
}

// Prints nothing when no test runs. With one, `names` must hold at least two entrants in the order
// of the standings, as at(0) and at(1) throw otherwise.
void ShowSprtVerdict(std::ostream& out, const Standings& standings, const std::vector<std::string>& names) {
    const std::optional<SprtState> sprt = standings.Sprt();
    if (!sprt) {
        return;
    }
    // Once the test has crossed a bound, the LLR of that moment is shown and not the current one,
    // so the number fits the decision printed beside it.
    const std::optional<SprtCrossing>& crossing = standings.Crossing();
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "LLR %.2f, bounds %.2f and %.2f, %s%d encounters",
                  crossing ? crossing->llr : sprt->llr, sprt->bounds.lower, sprt->bounds.upper,
                  crossing ? "decided after " : "", sprt->encounters);
    if (sprt->shardOnly) {
        out << "SPRT of this shard alone: " << numbers
            << ". A shard decides nothing: arena merge decides the test over all shards.\n";
    } else {
        out << "SPRT: " << SprtVerdict(*sprt);
        if (crossing) {
            // A decided test stops the run early on purpose: say so, lest it read as an interrupted run.
            out << ": " << names.at(0)
                << (sprt->decision == SprtDecision::ACCEPT_H1 ? " is stronger than " : " is not stronger than ")
                << names.at(1) << " by " << sprt->options.elo1 << " Elo";
        }
        out << " (" << numbers << ")\n";
    }
    // The buffer can be reused because its first text has already gone to `out`.
    std::snprintf(numbers, sizeof numbers, "elo0 %g, elo1 %g, alpha %g, beta %g", sprt->options.elo0,
                  sprt->options.elo1, sprt->options.alpha, sprt->options.beta);
    out << "  the test: " << names.at(0) << " against " << names.at(1) << ", " << numbers;
    // The two counts can differ: a test may take 120 encounters up to its decision while 124 were
    // played, since encounters need not finish in schedule order.
    if (!sprt->shardOnly) {
        out << "; it takes the encounters in schedule order, " << sprt->encounters << " of them"
            << (crossing ? " up to its decision" : "") << " (" << standings.CompletedEncounters() << " played)";
    }
    out << "\n";
}

// Opens the match folders once, in the order given, then tries them for each listed encounter. An
// encounter without a page gets no entry in the map.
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
    for (const auto& [encounter, seating] : standings.ListedEncounters()) {
        const std::filesystem::path below = std::filesystem::path("matches") / EncounterFolder(encounter);
        for (const FolderHandle& root : roots) {
            const std::optional<FolderHandle> match = root.OpenFolder(below, ignored);
            if (match && match->Holds(kReplayPageFile)) {
                const std::filesystem::path page = match->Path() / kReplayPageFile;
                std::error_code code;
                // Where no relative path can be worked out, the link falls back to the page's own
                // path. generic_string writes forward slashes, as a link needs.
                const std::filesystem::path relative = std::filesystem::relative(page, reportFolder, code);
                links[encounter] = (code ? page : relative).generic_string();
                // The first folder that holds the page wins, so the order of `matchFolders` is a
                // priority.
                break;
            }
        }
    }
    return links;
}

// The page is not attempted when standings.json fails, so `error` tells of the first failure. A
// false result can still leave a new standings.json behind.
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

// Yields, for example, arena tournament --resume 'runs/my cup' --concurrency 4. The number needs
// no quoting; the three texts get it.
std::string ResumeCommand(const std::string& command, const std::filesystem::path& folder, const std::string& host,
                          std::optional<int> concurrency) {
    return ShellQuoted(command) + " tournament --resume " + ShellQuoted(folder.string()) +
           (concurrency ? " --concurrency " + std::to_string(*concurrency) : "") +
           (host.empty() ? "" : " --host " + ShellQuoted(host));
}

}  // namespace Arena
