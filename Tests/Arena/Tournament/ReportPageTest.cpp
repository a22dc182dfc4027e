/*
 * Builds small standings from made-up rounds, has WriteReportPage turn them into a page in a
 * temporary folder, and checks what headless Chromium makes of it. The evidence is the file's raw
 * text, the rendered document, and the JSON of counts and labels that the page leaves in a hidden
 * output element. Drawn reads that JSON and also keeps the rendered document in m_dom, so it has
 * to run after the page is written and before a test looks at m_dom.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport/FileText.h"
#include "TestSupport/FolderAt.h"
#include "TestSupport/HeadlessChromium.h"
#include "Support/TempDirectory.h"
#include "Tournament/ReportPage.h"
#include "Tournament/Schedule.h"

namespace Arena {
namespace {

/// A two-seat round between entrants 0 and 1 won by the seat `winnerSeat`.
RoundRecord Round(int encounter, int round, int winnerSeat, double responseMs) {
    RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.ticks = 20;
    for (int seat = 0; seat < 2; ++seat) {
        PlayerRound player;
        // The entrants swap seats between rounds: in round 0 seat 0 holds entrant 0, in round 1 it
        // holds entrant 1. So winnerSeat 1 in round 1 is a win for entrant 0, as (1 + 1) % 2 = 0.
        player.entrant = (seat + round) % 2;
        player.end = seat == winnerSeat ? RoundEnd() : RoundEnd(20);
        player.place = seat == winnerSeat ? 1 : 2;
        player.won = seat == winnerSeat;
        player.counts.deaths = seat == winnerSeat ? 0 : 1;
        player.counts.blockedMoves = player.entrant == 0 ? 1001 : 0;
        player.responseMs = {responseMs * (seat + 1), responseMs * 3};
        record.players.push_back(player);
    }
    return record;
}

// Gives the text between the first openTag and the closeTag after it, or an empty string when
// openTag is absent. Without a closing tag the count passed to substr is larger than what is left,
// which substr clamps, so the rest of the document comes back.
std::string TextOf(const std::string& dom, const std::string& openTag, const std::string& closeTag) {
    const std::size_t start = dom.find(openTag);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t from = start + openTag.size();
    return dom.substr(from, dom.find(closeTag, from) - from);
}

class ReportPageTest : public ::testing::Test {
protected:
    // Twelve encounters of two rounds. Entrant 0 wins round 1 of each and round 0 of those not
    // divisible by 3, so 12 + 8 = 20 of 24 rounds; entrant 1 wins round 0 of encounters 0, 3, 6
    // and 9. Both have wins and losses, so neither record is perfect, and with sprt set the test
    // is still undecided at the end. The second name holds a closing script tag to try the page's
    // escaping.
    Standings MakeStandings(bool sprt) {
        Standings standings({"new", "old</script>"}, 2,
                            sprt ? std::optional<SprtOptions>(SprtOptions{0.0, 20.0, 0.05, 0.05}) : std::nullopt, 12);
        for (int encounter = 0; encounter < 12; ++encounter) {
            standings.AddRound(Round(encounter, 0, encounter % 3 == 0 ? 1 : 0, 0.5));
            standings.AddRound(Round(encounter, 1, 1, 2.0));
        }
        return standings;
    }

    // Renders the page and returns the JSON it reports about its own drawing. The opening tag must
    // match character for character, with hidden="" as browsers write out a bare attribute.
    // Parsing runs with exceptions off, so a missing or broken output gives a discarded value that
    // fails the is_object check and prints the start of the document. Each call replaces m_dom.
    nlohmann::json Drawn(const std::filesystem::path& page, int windowWidth = 1280) {
        std::string error;
        const std::string dom =
            TestSupport::RenderInChromium(page, m_directory.Path(), error, "", std::chrono::seconds(90), windowWidth);
        m_dom = dom;
        EXPECT_NE(dom, "") << error;
        const nlohmann::json drawn =
            nlohmann::json::parse(TextOf(dom, "<output id=\"drawn\" hidden=\"\">", "</output>"), nullptr, false);
        EXPECT_TRUE(drawn.is_object()) << dom.substr(0, 2000);
        return drawn;
    }

    TempDirectory m_directory;
    std::string m_dom;  ///< the document the last Drawn rendered
};

TEST_F(ReportPageTest, DrawsEveryPartFromTheEmbeddedData) {
    const Standings standings = MakeStandings(true);
    const std::filesystem::path page = m_directory.Path() / "report.html";
    std::string error;
    // The fourth value, 12, is the number of encounters scheduled, the empty braces are the replay
    // links filled in below, and {1} marks entrant 1 as a built-in player.
    ReportContext context{"12 encounters", 5, "abcdef", 12, {}, {1}};
    for (int encounter = 0; encounter < 12; ++encounter) {
        // A merged report links into the shards' folders; one shard kept no replays.
        if (encounter % 4 != 3) {
            context.replayLinks[encounter] =
                "../shard-" + std::to_string(encounter % 4) + "/matches/" + EncounterFolder(encounter) + "/replay.html";
        }
    }
    ASSERT_TRUE(WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), standings, standings.Rate(), context, error)) << error;
    const std::string html = [&] {
        std::ifstream file(page);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    // Self-contained: nothing fetched, and a name cannot end the data's script early.
    EXPECT_EQ(html.find("src="), std::string::npos);
    // The first http in the page has to be the one that opens the SVG namespace, which is a name
    // and not something a browser fetches.
    EXPECT_EQ(html.find("http://www.w3.org/2000/svg\""), html.find("http"));
    EXPECT_EQ(html.find("old</script>"), std::string::npos);

    const nlohmann::json drawn = Drawn(page);
    EXPECT_EQ(drawn["standingsRows"], 2);
    EXPECT_EQ(drawn["ratingBars"], 2);
    EXPECT_EQ(drawn["heatCells"], 2);
    // One point for each encounter, not for each of its two rounds: 24 rounds give 12 points.
    EXPECT_EQ(drawn["llrPoints"], 12);
    // The test's plot counts encounters along its axis and names the hypothesis each bound accepts.
    EXPECT_GE(drawn["encounterTicks"], 3);
    EXPECT_EQ(drawn["hypotheses"], nlohmann::json::parse(R"(["accept H1: +20 Elo", "accept H0: +0 Elo"])"));
    // The drawn summary comes from the document, which escapes the name as markup.
    const std::string caption = drawn["llrCaption"];
    for (const char* part : {"H0: new leads old&lt;/script&gt; by elo0 = +0 Elo; H1: by elo1 = +20 Elo.",
                             "\u03b1 = 0.05, \u03b2 = 0.05", "LLR ",
                             "after the first 12 encounters of the schedule: inconclusive: encounters ran out."}) {
        EXPECT_NE(caption.find(part), std::string::npos) << part << "\n" << caption;
    }
    // Entrant 1 is a built-in: its instant answers stay out of the response-time plot.
    EXPECT_EQ(drawn["responseLines"], 1);
    EXPECT_NE(m_dom.find("Left out: old&lt;/script&gt;, a built-in player that answers at once."), std::string::npos);
    // Twelve encounters less 3, 7 and 11, which got no link above.
    EXPECT_EQ(drawn["matchLinks"], 9);
    // Moves refused for another player's sake have a column of their own: 24 rounds of 1001.
    EXPECT_NE(m_dom.find("<th>blocked</th>"), std::string::npos);
    EXPECT_NE(m_dom.find("<td>24024</td>"), std::string::npos);
}

TEST_F(ReportPageTest, SaysSoWithoutATestOrKeptReplays) {
    const Standings standings = MakeStandings(false);
    const std::filesystem::path page = m_directory.Path() / "report.html";
    std::string error;
    ASSERT_TRUE(WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), standings, standings.Rate(), {"12 encounters", 5, "abcdef", 12, {}, {}}, error));
    const nlohmann::json drawn = Drawn(page);
    EXPECT_EQ(drawn["llrPoints"], 0);
    EXPECT_EQ(drawn["matchLinks"], 0);
    EXPECT_EQ(drawn["standingsRows"], 2);
}

TEST_F(ReportPageTest, ShowsIntervalsAsBoundsAPerfectRecordAsABoundAndLeavesAShardsTestToTheMerge) {
    Standings mixed = MakeStandings(true);
    Standings perfect({"new", "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 5);
    perfect.LeaveTheDecisionToTheMerge();
    for (int encounter = 0; encounter < 6; ++encounter) {
        // Entrant 0 sits in seat 0 in round 0 and in seat 1 in round 1, so these winner seats give
        // it all 12 rounds.
        perfect.AddRound(Round(encounter, 0, 0, 0.5));
        perfect.AddRound(Round(encounter, 1, 1, 0.5));
    }
    // Three entrants, one yet to play: no ratings, so no bound either.
    Standings unrated({"new", "old", "late"}, 2, std::nullopt, 5);
    unrated.AddRound(Round(0, 0, 0, 0.5));
    unrated.AddRound(Round(0, 1, 1, 0.5));
    struct Case {
        Standings* standings;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // In the mixed case the texts pin the form of an interval, from a negative lower bound to a
    // positive upper one, without its numbers; the hidden texts rule out a bound shown as minus
    // zero.
    for (const Case& c :
         {Case{&mixed, {"</td><td>[-", ", +", "]</td>", "after the first 12 encounters of the schedule: "}, {"[-0,", ", -0]"}},
          // A perfect record's bound, never a point interval around a finite rating.
          Case{&perfect, {"<td>no loss, at least ", "<td>no win, at most ", "the merge of all shards decides"},
               {"<td>above", "<td>below"}},
          Case{&unrated, {"Ratings are shown once every entrant"}, {"<td>no loss", "<td>no win"}}}) {
        const std::filesystem::path page = m_directory.Path() / "report.html";
        std::string error;
        ASSERT_TRUE(
            WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), *c.standings, c.standings->Rate(), {"encounters", 5, "abcdef", 12, {}, {}}, error));
        const std::string dom = TestSupport::RenderInChromium(page, m_directory.Path(), error);
        ASSERT_NE(dom, "") << error;
        for (const std::string& text : c.shown) {
            EXPECT_NE(dom.find(text), std::string::npos) << text;
        }
        for (const std::string& text : c.hidden) {
            EXPECT_EQ(dom.find(text), std::string::npos) << text;
        }
    }
}

// The written page's data is edited by hand to reach values just below zero. -0.4 and -0.3 round
// to zero and 11.2 to 11, so the row must read +0 and [+0, +11], with no minus sign kept from the
// unrounded number.
TEST_F(ReportPageTest, ABoundThatRoundsToZeroShowsNoMinusSign) {
    const Standings standings = MakeStandings(false);
    const std::filesystem::path page = m_directory.Path() / "report.html";
    std::string error;
    ASSERT_TRUE(WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), standings,
                                standings.Rate(), {"12 encounters", 5, "abcdef", 12, {}, {}}, error))
        << error;
    // The first row's rating and interval set to values that round to zero from below.
    std::string html = TestSupport::ReadFile(page);
    // Each key carries its quotes and colon, so elo does not match eloLow. Only the first
    // occurrence is replaced, and the number runs from the key's end to the next comma or closing
    // brace.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"\"elo\":", "-0.4"}, {"\"eloLow\":", "-0.3"},
                                     {"\"eloHigh\":", "11.2"}}) {
        const std::size_t at = html.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t from = at + key.size();
        html.replace(from, html.find_first_of(",}", from) - from, value);
    }
    TestSupport::WriteFile(page, html);
    // Called for m_dom; the returned JSON is not looked at.
    Drawn(page);
    EXPECT_NE(m_dom.find("<td>+0</td><td>[+0, +11]</td>"), std::string::npos) << m_dom.substr(0, 4000);
    EXPECT_EQ(m_dom.find("-0<"), std::string::npos);
    EXPECT_EQ(m_dom.find("[-0,"), std::string::npos);
}

TEST_F(ReportPageTest, EveryPlotLabelAndTheStandingsFitAndLongNamesAreCutButShownWholeOnHover) {
    const std::string longName = "an-entrant-of-28-characters_";
    ASSERT_EQ(longName.size(), 28u);
    Standings standings({longName, "old"}, 2, SprtOptions{0.0, 20.0, 0.05, 0.05}, 5);
    for (int encounter = 0; encounter < 12; ++encounter) {
        // Times over the whole scale, so that its last bucket (10 s) is labelled and drawn.
        standings.AddRound(Round(encounter, 0, encounter % 3 == 0 ? 1 : 0, 0.005));
        standings.AddRound(Round(encounter, 1, 1, 9000.0));
    }
    const std::filesystem::path page = m_directory.Path() / "report.html";
    std::string error;
    ASSERT_TRUE(WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), standings, standings.Rate(), {"12 encounters", 5, "abcdef", 12, {}, {}}, error))
        << error;
    for (const int width : {1400, 800, 700}) {
        SCOPED_TRACE(width);
        const nlohmann::json drawn = Drawn(page, width);
        EXPECT_EQ(drawn["labelsCut"], nlohmann::json::array()) << drawn.dump();
        EXPECT_EQ(drawn["plotsCut"], 0);
        EXPECT_EQ(drawn["pageOverflow"], 0) << "nothing runs off the page";
        EXPECT_EQ(drawn["standingsScroll"], 0) << "the whole standings table in view, no scrolling";
        EXPECT_EQ(drawn["responseLines"], 2);
        // The angle brackets demand that the label is an element's whole text, so a shortened
        // label would not match.
        for (const char* label : {"10000", "response time in ms (log scale)", "responses", "rating (Elo)"}) {
            EXPECT_NE(m_dom.find(">" + std::string(label) + "<"), std::string::npos) << label;
        }
        EXPECT_NE(m_dom.find("title=\"" + longName + "\""), std::string::npos) << "the tables show it whole on hover";
        EXPECT_NE(m_dom.find("<title>" + longName + "</title>"), std::string::npos) << "and so do the plots";
        EXPECT_NE(m_dom.find("an-entrant-of-28-\u2026"), std::string::npos) << "cut with an ellipsis";
    }
}

TEST_F(ReportPageTest, TheHeaderTellsADecidedTestFromARunThatStoppedShort) {
    // The text in says must appear in the header and the one in never must not. A test that
    // decided early may not read like an unfinished run, and an unfinished run may not claim a
    // decision.
    struct Case {
        bool sprt;
        int encounters;
        int scheduled;
        const char* says;
        const char* never;
    };
    const std::vector<Case> cases = {
        {true, 300, 20000, "the sequential test decided (H1 accepted) after ", "of 20000"},
        {false, 12, 20, "12 of 20 encounters played", "decided"},
        {true, 2, 20000, "2 of 20000 encounters played", "decided"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.says);
        Standings standings({"new", "old"}, 2,
                            test.sprt ? std::optional<SprtOptions>(SprtOptions{0.0, 20.0, 0.05, 0.05}) : std::nullopt,
                            5);
        // False also when the standings carry no test, so the loop then plays every encounter
        // asked for.
        const auto decided = [&standings] {
            const std::optional<SprtState> sprt = standings.Sprt();
            return sprt && sprt->decision != SprtDecision::CONTINUE;
        };
        // Entrant 0 wins both rounds of each encounter, which drives the first case to H1 before
        // its 300 encounters run out. Two encounters are too few to decide, which leaves the third
        // case at 2 of 20000.
        for (int encounter = 0; encounter < test.encounters && !decided(); ++encounter) {
            standings.AddRound(Round(encounter, 0, 0, 1.0));
            standings.AddRound(Round(encounter, 1, 1, 1.0));
        }
        const std::filesystem::path page = m_directory.Path() / "report.html";
        std::string error;
        ASSERT_TRUE(WriteReportPage(TestSupport::FolderAt(page.parent_path()), page.filename().string(), standings, standings.Rate(),
                                    {"a description", 5, "abcdef", test.scheduled, {}, {}}, error))
            << error;
        const std::string meta = Drawn(page)["meta"].get<std::string>();
        EXPECT_NE(meta.find(test.says), std::string::npos) << meta;
        EXPECT_EQ(meta.find(test.never), std::string::npos) << meta;
    }
}

}  // namespace
}  // namespace Arena
