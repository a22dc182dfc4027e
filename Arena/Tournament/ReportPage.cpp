#include "Tournament/ReportPage.h"

#include <cmath>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "Tournament/ReportPageTemplate.h"

namespace Arena {

namespace {

/// Response-time buckets: five a decade from 0.01 ms to 10 s, the first one
/// holding everything up to 0.01 ms (the built-ins answer at once).
constexpr int kBucketsPerDecade = 5;
constexpr int kBuckets = 6 * kBucketsPerDecade + 1;

double BucketEdge(int bucket) {
    return std::pow(10.0, static_cast<double>(bucket) / kBucketsPerDecade - 2.0);
}

int BucketOf(double milliseconds) {
    for (int bucket = 0; bucket < kBuckets - 1; ++bucket) {
        if (milliseconds <= BucketEdge(bucket)) {
            return bucket;
        }
    }
    return kBuckets - 1;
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

nlohmann::ordered_json SprtJson(const Standings& standings) {
    const std::optional<SprtState> sprt = standings.Sprt();
    if (!sprt) {
        return nullptr;
    }
    const char* verdict = sprt->shardOnly ? "this shard's encounters only; the merge of all shards decides"
                          : sprt->decision == SprtDecision::ACCEPT_H1 ? "H1 accepted"
                          : sprt->decision == SprtDecision::ACCEPT_H0 ? "H0 accepted"
                                                                      : "no decision yet";
    return {{"llr", sprt->llr},
            {"lower", sprt->bounds.lower},
            {"upper", sprt->bounds.upper},
            {"elo0", sprt->options.elo0},
            {"elo1", sprt->options.elo1},
            {"alpha", sprt->options.alpha},
            {"beta", sprt->options.beta},
            {"pair", {standings.Totals().at(0).name, standings.Totals().at(1).name}},
            {"verdict", verdict},
            {"decided", !sprt->shardOnly && sprt->decision != SprtDecision::CONTINUE},
            {"history", standings.LlrHistory()}};
}

}  // namespace

bool WriteReportPage(const FolderHandle& folder, const std::string& name, const Standings& standings,
                     const RatedStandings& rated, const ReportContext& context, std::string& error) {
    const std::string_view page = ReportPageTemplate();
    const std::size_t marker = page.find(kReportPageDataMarker);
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
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        labels.push_back(EdgeLabel(BucketEdge(bucket)));
    }
    data["responseBuckets"] = labels;
    nlohmann::ordered_json responses = nlohmann::ordered_json::array();
    for (std::size_t entrant = 0; entrant < standings.Totals().size(); ++entrant) {
        const EntrantTotals& totals = standings.Totals()[entrant];
        std::vector<int> counts(kBuckets, 0);
        for (double sample : totals.responseMs) {
            ++counts[static_cast<std::size_t>(BucketOf(sample))];
        }
        responses.push_back({{"entrant", entrant},
                             {"name", totals.name},
                             {"builtIn", context.builtIns.contains(static_cast<int>(entrant))},
                             {"counts", counts}});
    }
    data["responses"] = std::move(responses);

    std::map<int, std::vector<std::string>> seatings;
    for (const RoundRecord& round : standings.CompletedRounds()) {
        if (round.round == 0) {
            std::vector<std::string>& names = seatings[round.encounter];
            for (const PlayerRound& player : round.players) {
                names.push_back(standings.Totals()[static_cast<std::size_t>(player.entrant)].name);
            }
        }
    }
    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    for (const auto& [encounter, names] : seatings) {
        matches.push_back({{"encounter", encounter},
                           {"names", names},
                           {"href", context.replayLinks.contains(encounter)
                                        ? nlohmann::ordered_json(context.replayLinks.at(encounter))
                                        : nlohmann::ordered_json(nullptr)}});
    }
    data["matches"] = std::move(matches);

    std::string html(page.substr(0, marker));
    html += EscapedForScript(data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    html += page.substr(marker + kReportPageDataMarker.size());
    return folder.WriteWhole(name, html, error);
}

}  // namespace Arena
