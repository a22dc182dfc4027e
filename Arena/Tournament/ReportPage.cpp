/*
 * Builds one HTML page from a tournament's standings by putting a JSON object where the template
 * has its data marker. WriteReportPage gathers the object from the standings, the ratings and the
 * context, with SprtJson giving the sequential test and BucketEdge the limits for the response
 * counts. The dumped text passes through EscapedForScript before it is joined with the two halves
 * of the template, and the finished page goes to the folder in one call. No state is kept between
 * calls.
 */
#include "Tournament/ReportPage.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Tournament/ReportPageTemplate.h"

namespace Arena {

namespace {

/// Response-time buckets: five a decade from 0.01 ms to 10 s, the first one
/// holding everything up to 0.01 ms (the built-ins answer at once), each a
/// union of the histogram's own buckets.
constexpr int kBucketsPerDecade = 5;
// Six decades of five buckets, and the first one: 31.
constexpr int kBuckets = 6 * kBucketsPerDecade + 1;
// BucketEdge divides in whole numbers, so a page bucket must span a whole number of the
// histogram's buckets: 120 / 5 = 24.
static_assert(ResponseHistogram::kBucketsPerDecade % kBucketsPerDecade == 0);

double BucketEdge(int bucket) {
    return ResponseHistogram::UpperEdge((bucket + kBucketsPerDecade) * ResponseHistogram::kBucketsPerDecade /
                                        kBucketsPerDecade);
}

std::string EdgeLabel(double edge) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", edge);
    return text;
}

// The data sits inside a <script> element: "</" would end it early and "<!--"
// would change how the parser looks for its end. '<' appears in JSON only
// inside strings, where "<\/" and "\u003c" read back as the same text.
std::string EscapedForScript(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // For the last character i + 1 equals the size, which compare accepts as an empty rest, so
        // a final '<' is copied unchanged. Only the '<' is replaced here; what follows it is
        // copied by the next turns of the loop.
        if (json[i] == '<' && json.compare(i + 1, 1, "/") == 0) {
            out += "<\\";
        } else if (json[i] == '<' && json.compare(i + 1, 3, "!--") == 0) {
            out += "\\u003c";
        } else {
            out += json[i];
        }
    }
    return out;
}

// JSON null when the standings have no sequential test. With one, at least two entrants must
// exist, as the names of the first two are read with at().
nlohmann::ordered_json SprtJson(const Standings& standings) {
    const std::optional<SprtState> sprt = standings.Sprt();
    if (!sprt) {
        return nullptr;
    }
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (const auto& [encounters, llr] : standings.LlrHistory()) {
        // On an array this appends the two-element array [encounters, llr].
        history.push_back({encounters, llr});
    }
    const std::optional<SprtCrossing>& crossing = standings.Crossing();
    return {{"llr", sprt->llr},
            {"lower", sprt->bounds.lower},
            {"upper", sprt->bounds.upper},
            {"elo0", sprt->options.elo0},
            {"elo1", sprt->options.elo1},
            {"alpha", sprt->options.alpha},
            {"beta", sprt->options.beta},
            {"pair", {standings.Totals().at(0).name, standings.Totals().at(1).name}},
            {"verdict", SprtVerdict(*sprt)},
            {"decided", crossing.has_value()},
            {"tested", sprt->encounters},
            {"decidedAt", crossing ? nlohmann::ordered_json(crossing->encounters) : nlohmann::ordered_json(nullptr)},
            {"history", std::move(history)}};
}

}  // namespace

bool WriteReportPage(const FolderHandle& folder, const std::string& name, const Standings& standings,
                     const RatedStandings& rated, const ReportContext& context, std::string& error) {
    const std::string_view page = ReportPageTemplate();
    const std::size_t marker = page.find(kReportPageDataMarker);
    // Checked before anything is written, so a template without the marker leaves the folder
    // untouched.
    if (marker == std::string_view::npos) {
        error = "the report page template has no place for the data";
        return false;
    }
    const nlohmann::ordered_json table = standings.ToJson(rated, context.scheduled);
    nlohmann::ordered_json data;
    data["description"] = context.description;
    data["seed"] = context.seed;
    data["hash"] = context.hash;
    data["encounters"] = standings.CompletedEncounters();
    data["scheduled"] = context.scheduled;
    data["ratingsShown"] = rated.shown;
    data["regularised"] = rated.ratings.regularised;
    data["separateGroups"] = rated.ratings.separateGroups;
    data["standings"] = table["standings"];
    data["pairwise"] = table["pairwise"];
    data["sprt"] = SprtJson(standings);

    std::vector<std::string> labels;
    std::vector<double> edges;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        labels.push_back(EdgeLabel(BucketEdge(bucket)));
        // The last bucket gets a label but no edge: 30 edges make CountsUpTo return 31 counts, one
        // per label. The last count thus takes everything above about 6310 ms, answers beyond 10 s
        // included.
        if (bucket + 1 < kBuckets) {
            edges.push_back(BucketEdge(bucket));
        }
    }
    data["responseBuckets"] = labels;
    nlohmann::ordered_json responses = nlohmann::ordered_json::array();
    for (std::size_t entrant = 0; entrant < standings.Totals().size(); ++entrant) {
        const EntrantTotals& totals = standings.Totals()[entrant];
        const std::vector<std::int64_t> counts = totals.responses.CountsUpTo(edges);
        // Built-in players are listed with their counts too; the flag is what tells the page to
        // leave them out of the plot.
        responses.push_back({{"entrant", entrant},
                             {"name", totals.name},
                             {"builtIn", context.builtIns.contains(static_cast<int>(entrant))},
                             {"counts", counts}});
    }
    data["responses"] = std::move(responses);

    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    for (const auto& [encounter, seating] : standings.ListedEncounters()) {
        std::vector<std::string> names;
        for (int entrant : seating) {
            names.push_back(standings.Totals()[static_cast<std::size_t>(entrant)].name);
        }
        const auto link = context.replayLinks.find(encounter);
        matches.push_back({{"encounter", encounter},
                           {"names", std::move(names)},
                           {"href", link != context.replayLinks.end() ? nlohmann::ordered_json(link->second)
                                                                       : nlohmann::ordered_json(nullptr)}});
    }
    data["matches"] = std::move(matches);

    std::string html(page.substr(0, marker));
    // Compact output, with bytes that are not UTF-8 replaced; the default handler would throw on
    // such a name or description.
    html += EscapedForScript(data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    html += page.substr(marker + kReportPageDataMarker.size());
    return folder.WriteWhole(name, html, error);
}

}  // namespace Arena
