/*
 * Builds arena replay pages from JSON-lines text and checks what a reader would see. MakePage
 * writes the replay into the test's own directory and has Arena::WriteReplayPage turn it into
 * HTML; Render opens that page in headless Chromium, with a URL fragment choosing the tick and the
 * steps, and returns the resulting DOM text. The helpers above the fixtures then cut elements,
 * tables and the board's data-drawn JSON out of that text. One match is written in two replay
 * versions, and the parameterised tests expect the same page from both.
 */
#include "Record/ReplayPage.h"
#include "Record/ReplayPageTemplate.h"
#include "TestSupport/FileText.h"
#include "TestSupport/FolderAt.h"
#include "TestSupport/HeadlessChromium.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Players 1 to 4 as the page paints them.
const std::vector<std::string> kPlayerColours = {"#e63946", "#2d8ee6", "#2fb15a", "#a05ee8"};
// The colours are spelled as lower-case hex text because the tests compare them as plain strings
// with the colours the page's probe reports.
constexpr const char* kWallColour = "#4b515c";
constexpr const char* kBlockColour = "#b5763f";
constexpr const char* kBombColour = "#1c1c20";
constexpr const char* kTimerBadgeColour = "#ffd166";

// Two rounds on a 7 x 5 map with bomb timer 3 and blast reach 1. Round 1:
// player 1 bombs its spawn, walks away, and player 3 walks into the blast
// of tick 4; the round ends at the tick limit. Round 2 is cut short by a
// crash: its third tick is only half written.
const std::vector<std::string>
    kFixture =
        {
            R"({"type":"header","version":1,"seed":7,"rules":{"width":7,"height":5,"blocks":0.6,"mapFile":null,"bombTimer":3,"blast":1,"maxBombs":1,"maxTicks":4,"tickMs":100,"rounds":2},"players":[{"id":1,"name":"tulip","spec":"tulip"},{"id":2,"name":"idle","spec":"idle"},{"id":3,"name":"random","spec":"random"},{"id":4,"name":"simple","spec":"simple"}]})",
            R"({"type":"round","round":0,"seed":7,"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":3,"alive":true},{"id":4,"x":5,"y":3,"alive":true}]})",
            R"({"type":"tick","round":0,"tick":1,"actions":[{"id":1,"action":"BOMB"}],"chat":[{"id":1,"text":"</script><script>document.title='broken'</script>"}],"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":3,"alive":true},{"id":4,"x":5,"y":3,"alive":true}],"bombs":[{"x":1,"y":1,"timer":3,"owner":1}],"blasts":[],"deaths":[]})",
            R"({"type":"tick","round":0,"tick":2,"actions":[{"id":1,"action":"RIGHT"},{"id":4,"action":"UP"}],"chat":[],"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":2,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":3,"alive":true},{"id":4,"x":5,"y":2,"alive":true}],"bombs":[{"x":1,"y":1,"timer":2,"owner":1}],"blasts":[],"deaths":[]})",
            R"({"type":"tick","round":0,"tick":3,"actions":[{"id":1,"action":"RIGHT"},{"id":3,"action":"UP"}],"chat":[],"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":3,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":2,"alive":true},{"id":4,"x":5,"y":2,"alive":true}],"bombs":[{"x":1,"y":1,"timer":1,"owner":1}],"blasts":[],"deaths":[]})",
            R"({"type":"tick","round":0,"tick":4,"actions":[],"chat":[{"id":2,"text":"ouch"}],"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":3,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":2,"alive":false},{"id":4,"x":5,"y":2,"alive":true}],"bombs":[],"blasts":[[1,1],[2,1],[1,2]],"deaths":[{"id":3,"by":1}]})",
            R"({"type":"roundEnd","round":0,"ticks":4,"winner":null})",
            R"({"type":"round","round":1,"seed":8,"map":["+++++++","+..#..+","+.+.+.+","+.....+","+++++++"],"players":[{"id":1,"x":5,"y":1,"alive":true},{"id":2,"x":1,"y":3,"alive":true},{"id":3,"x":5,"y":3,"alive":true},{"id":4,"x":1,"y":1,"alive":true}]})",
            R"({"type":"tick","round":1,"tick":1,"actions":[{"id":4,"action":"BOMB"}],"chat":[{"id":4,"text":"gg <!--<script>"}],"map":["+++++++","+..#..+","+.+.+.+","+.....+","+++++++"],"players":[{"id":1,"x":5,"y":1,"alive":true},{"id":2,"x":1,"y":3,"alive":true},{"id":3,"x":5,"y":3,"alive":true},{"id":4,"x":1,"y":1,"alive":true}],"bombs":[{"x":1,"y":1,"timer":3,"owner":4}],"blasts":[],"deaths":[]})",
            R"({"type":"tick","round":1,"tick":2,"actions":[{"id":4,"action":"RIGHT"}],"chat":[],"map":["+++++++","+..#..+","+.+.+.+","+.....+","+++++++"],"players":[{"id":1,"x":5,"y":1,"alive":true},{"id":2,"x":1,"y":3,"alive":true},{"id":3,"x":5,"y":3,"alive":true},{"id":4,"x":2,"y":1,"alive":true}],"bombs":[{"x":1,"y":1,"timer":2,"owner":4}],"blasts":[],"deaths":[]})",
};
// Breaks off inside a string, so it cannot parse as JSON, and it carries no newline of its own.
// Appended to JoinLines it is the tolerated last line; RefusesWhatItCannotRead puts it between two
// good lines, where it must be an error.
constexpr const char* kTruncatedLine = R"({"type":"tick","round":1,"tick":3,"actions":[{"id":4,"act)";

// The same match in the compact version: the map once per round, then only
// what changed in each tick.
const std::vector<std::string> kCompactFixture = {
    R"({"type":"header","version":2,"seed":7,"rules":{"width":7,"height":5,"blocks":0.6,"mapFile":null,"bombTimer":3,"blast":1,"maxBombs":1,"maxTicks":4,"tickMs":100,"rounds":2},"players":[{"id":1,"name":"tulip","spec":"tulip"},{"id":2,"name":"idle","spec":"idle"},{"id":3,"name":"random","spec":"random"},{"id":4,"name":"simple","spec":"simple"}]})",
    R"({"type":"round","round":0,"seed":7,"map":["+++++++","+.....+","+.+#+.+","+.....+","+++++++"],"players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":5,"y":1,"alive":true},{"id":3,"x":1,"y":3,"alive":true},{"id":4,"x":5,"y":3,"alive":true}]})",
    R"({"actions":"B","chat":[{"id":1,"text":"</script><script>document.title='broken'</script>"}]})",
    R"({"actions":"R--U","moved":[[1,2,1],[4,5,2]]})",
    R"({"actions":"R-U","moved":[[1,3,1],[3,1,2]]})",
    R"({"chat":[{"id":2,"text":"ouch"}],"blasts":[[1,1],[2,1],[1,2]],"deaths":[{"id":3,"by":1}]})",
    R"({"type":"roundEnd","round":0,"ticks":4,"winner":null})",
    R"({"type":"round","round":1,"seed":8,"map":["+++++++","+..#..+","+.+.+.+","+.....+","+++++++"],"players":[{"id":1,"x":5,"y":1,"alive":true},{"id":2,"x":1,"y":3,"alive":true},{"id":3,"x":5,"y":3,"alive":true},{"id":4,"x":1,"y":1,"alive":true}]})",
    R"({"actions":"---B","chat":[{"id":4,"text":"gg <!--<script>"}]})",
    R"({"actions":"---R","moved":[[4,2,1]]})",
};
// The compact counterpart of kTruncatedLine, also cut inside a string. Had it been a whole tick,
// round 2 would count three ticks and the "/ 2" totals expected below would fail.
constexpr const char* kCompactTruncatedLine = R"({"actions":"---)";

// Ends each line with a newline, the last one included. Text appended to the result therefore
// starts a line of its own, and a test that wants an unterminated last line has to drop the final
// character.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The caller only compares the counts of two texts, taken the same way.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Decodes in a single pass and never looks again at what it has written. Thus "&amp;lt;" becomes
// "&lt;" and not "<": the ampersand is emitted, and "lt;" is then copied as ordinary text.
std::string DecodeEntities(std::string text) {
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}};
    std::string decoded;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : entities) {
            // compare() shortens its range at the end of the text, so an entity longer than what
            // is left simply does not match.
            if (text.compare(i, entity.size(), entity) == 0) {
                decoded += character;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        // An ampersand that starts none of the listed entities is copied as it stands, and
        // multi-byte characters pass through byte by byte.
        if (!replaced) {
            decoded += text[i++];
        }
    }
    return decoded;
}

// Tags go first and entities are decoded afterwards. In the other order, chat shown as
// "&lt;script&gt;" would turn into a tag and vanish, and the chat tests could not tell escaped
// text from real markup. A bare '>' outside a tag is dropped as well.
std::string StripTags(const std::string& html) {
    std::string text;
    bool inTag = false;
    for (char character : html) {
        if (character == '<') {
            inTag = true;
        } else if (character == '>') {
            inTag = false;
        } else if (!inTag) {
            text += character;
        }
    }
    return DecodeEntities(text);
}

// The markup inside the element with this id, nested elements of the same
// tag included; empty when there is no such element.
std::string InnerHtml(const std::string& dom, const std::string& id) {
    // The closing quote is part of the search, so "play" does not match the element whose id is
    // "players".
    const std::size_t idAt = dom.find("id=\"" + id + "\"");
    if (idAt == std::string::npos) {
        return {};
    }
    // The id may follow other attributes, so the search goes back to the '<' that opens the tag;
    // the tag's name then runs up to the first space or '>'.
    const std::size_t tagStart = dom.rfind('<', idAt);
    const std::size_t nameEnd = dom.find_first_of(" >", tagStart);
    const std::string tag = dom.substr(tagStart + 1, nameEnd - tagStart - 1);
    const std::size_t contentStart = dom.find('>', idAt) + 1;
    // Depth counts the open elements of this tag name, starting with the element itself. For <div
    // id="a"><div>x</div>y</div> it goes 1, 2, 1, 0, and the text between the outer tags,
    // <div>x</div>y, is returned.
    int depth = 1;
    for (std::size_t at = contentStart; at < dom.size(); ++at) {
        if (dom.compare(at, tag.size() + 2, "</" + tag) == 0) {
            if (--depth == 0) {
                return dom.substr(contentStart, at - contentStart);
            }
        } else if (dom.compare(at, tag.size() + 1, "<" + tag) == 0 &&
                   (dom[at + tag.size() + 1] == ' ' || dom[at + tag.size() + 1] == '>')) {
            // Reached only when a space or '>' follows the name, so a longer name with the same
            // beginning does not add a level. Reading that character is valid even at the end of
            // the text, where std::string yields a null character.
            ++depth;
        }
    }
    // An element that is never closed gives the same empty result as a missing one.
    return {};
}

// A missing element reads as empty text. A check that some text is absent would then pass for the
// wrong reason, so the chat tests pair such checks with one for text that must be present.
std::string ElementText(const std::string& dom, const std::string& id) {
    return StripTags(InnerHtml(dom, id));
}

// Rows of cell texts of the table with this id.
std::vector<std::vector<std::string>> TableRows(const std::string& dom, const std::string& id) {
    const std::string table = InnerHtml(dom, id);
    std::vector<std::vector<std::string>> rows;
    // The header row is a "<tr" like the others, so it comes back as row 0 and the players start
    // at row 1.
    for (std::size_t row = table.find("<tr"); row != std::string::npos; row = table.find("<tr", row + 1)) {
        const std::size_t rowEnd = table.find("</tr>", row);
        const std::string rowHtml = table.substr(row, rowEnd - row);
        std::vector<std::string> cells;
        // Starting at 1 skips the row's own "<tr" at position 0; after that "<t" finds both th and
        // td cells.
        for (std::size_t cell = rowHtml.find("<t", 1); cell != std::string::npos; cell = rowHtml.find("<t", cell + 1)) {
            const std::size_t contentStart = rowHtml.find('>', cell) + 1;
            const std::size_t contentEnd = rowHtml.find("</t", contentStart);
            cells.push_back(StripTags(rowHtml.substr(contentStart, contentEnd - contentStart)));
            // Moves past the content just read, so the next search starts at the end of this cell
            // and not inside it.
            cell = contentEnd;
        }
        rows.push_back(cells);
    }
    return rows;
}

// What the page says it drew: the board canvas's data-drawn summary.
nlohmann::json DrawnSummary(const std::string& dom) {
    // The attribute holds JSON whose own quotes are escaped as entities, so the next plain quote
    // ends the value. It has to be cut out before it is decoded; decoding first would end it at
    // the first key.
    const std::string attribute = "data-drawn=\"";
    const std::size_t start = dom.find(attribute);
    if (start == std::string::npos) {
        // JSON null stands for "nothing was drawn". SaysSoWhenTheReplayHoldsNoRound compares with
        // it, and elsewhere is_object() is false for it.
        return nullptr;
    }
    const std::size_t valueStart = start + attribute.size();
    const std::size_t valueEnd = dom.find('"', valueStart);
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, so
    // the callers' is_object() checks catch that too.
    return nlohmann::json::parse(DecodeEntities(dom.substr(valueStart, valueEnd - valueStart)), nullptr, false);
}

// The JSON text embedded in the page, as the page's script reads it.
std::string EmbeddedData(const std::string& html) {
    // The opening tag must match to the letter. The data ends at the first "</script>", as it does
    // for a browser, so an unescaped one in a chat line would cut the array short and make the
    // parse in the tests fail.
    const std::string open = R"(<script type="application/json" id="replay-data">)";
    const std::size_t start = html.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t dataStart = start + open.size();
    return html.substr(dataStart, html.find("</script>", dataStart) - dataStart);
}

// GoogleTest builds a new fixture object for each test, so each has its own TempDirectory object.
// A test that calls MakePage twice gets the same page path both times and must render the first
// page before making the second.
class ReplayPageTest : public ::testing::Test {
protected:
    // Writes the replay text and the page made from it; fails the test
    // when the page cannot be written.
    fs::path MakePage(const std::string& replay) {
        WriteFile(m_directory / "replay.jsonl", replay);
        const fs::path page = m_directory / "replay.html";
        std::string error;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one. The path comes back even after a failure.
        EXPECT_TRUE(Arena::WriteReplayPage(TestSupport::FolderAt(m_directory), "replay.jsonl", "replay.html", error))
            << error;
        return page;
    }

    // Opens the page with the given fragment, such as "tick=4&step=-3", and returns the DOM as
    // text. An empty result is already recorded as a failure with its error; callers still assert
    // on the result so that they stop before reading from it.
    std::string Render(const fs::path& page, const std::string& fragment, int windowWidth = 1280) {
        std::string error;
        const std::string dom =
            TestSupport::RenderInChromium(page, m_directory, error, fragment, std::chrono::seconds(90), windowWidth);
        EXPECT_NE(dom, "") << error;
        return dom;
    }

    // Must be declared before m_directory, which is initialised from it: members are built in the
    // order of their declaration.
    TempDirectory m_temporary;
    const std::filesystem::path m_directory = m_temporary.Path();
};

// The tests that open the page run on both replay versions.
class ReplayPageVersionTest : public ReplayPageTest, public ::testing::WithParamInterface<int> {
protected:
    // Returns a reference to a shared constant list, so a test that needs other lines has to copy
    // it first. GetParam() has a value only while a parameterised test runs, which confines both
    // functions to TEST_P bodies.
    static const std::vector<std::string>& Fixture() { return GetParam() == 1 ? kFixture : kCompactFixture; }
    static std::string Truncated() { return GetParam() == 1 ? kTruncatedLine : kCompactTruncatedLine; }
};

INSTANTIATE_TEST_SUITE_P(Versions, ReplayPageVersionTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Ends the test names in "Version1" or "Version2" instead of a bare
                             // index, so a failure tells which replay version broke.
                             return "Version" + std::to_string(info.param);
                         });

// MakePage expects success, so a half-written last line must be left out without an error. Ten
// lines of the fixture go in and ten elements must come out, in the same order.
TEST_F(ReplayPageTest, EmbedsEveryCompleteLineAndSkipsATruncatedLastOne) {
    const fs::path page = MakePage(JoinLines(kFixture) + kTruncatedLine);
    const std::string html = ReadFile(page);

    const nlohmann::json embedded = nlohmann::json::parse(EmbeddedData(html), nullptr, false);
    ASSERT_TRUE(embedded.is_array()) << "the embedded data is not one JSON array";
    ASSERT_EQ(embedded.size(), kFixture.size());
    for (std::size_t i = 0; i < kFixture.size(); ++i) {
        // Both sides are compared as parsed values, so characters the page writes as JSON escapes
        // still count as equal.
        EXPECT_EQ(embedded[i], nlohmann::json::parse(kFixture[i])) << "line " << i + 1;
    }

    // Chat text can neither close the data's script element nor open a
    // comment that would keep the real closing tag from ending it.
    const std::string pageTemplate(Arena::ReplayPageTemplate());
    // The template has script tags of its own, so the counts are compared with the template's and
    // not with zero: the data may add none. The '>' is left out because a browser also accepts a
    // space before it.
    EXPECT_EQ(CountOf(html, "</script"), CountOf(pageTemplate, "</script"));
    EXPECT_EQ(CountOf(html, "<!--"), CountOf(pageTemplate, "<!--"));
    // The marker shows where the data belongs in the template, so finding it in the page would
    // mean that it was not replaced.
    EXPECT_EQ(html.find(Arena::kReplayPageDataMarker), std::string::npos);
}

TEST_F(ReplayPageTest, KeepsALastLineThatIsCompleteWithoutNewline) {
    std::string replay = JoinLines(kFixture);
    // Removes only the final newline. The last line is still whole JSON and must be kept: what
    // decides is whether it parses, not whether a newline ends it.
    replay.pop_back();
    const nlohmann::json embedded = nlohmann::json::parse(EmbeddedData(ReadFile(MakePage(replay))), nullptr, false);
    ASSERT_TRUE(embedded.is_array());
    EXPECT_EQ(embedded.size(), kFixture.size());
}

TEST_F(ReplayPageTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string replay;
        bool exists;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"missing file", "", false, "cannot read"},
        {"broken line before the last", kFixture[0] + "\n" + kTruncatedLine + "\n" + kFixture[1] + "\n", true,
         "line 2"},
        {"line that is not an object", kFixture[0] + "\n[1,2]\n" + kFixture[1] + "\n", true, "line 2"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path replay = m_directory / "replay.jsonl";
        const fs::path page = m_directory / "replay.html";
        // Clears the replay of the case before; when there is none, as in the first case, remove()
        // does nothing. No case may leave a page behind, so the exists() check below holds for
        // each of them.
        fs::remove(replay);
        if (testCase.exists) {
            WriteFile(replay, testCase.replay);
        }
        std::string error;
        EXPECT_FALSE(Arena::WriteReplayPage(TestSupport::FolderAt(m_directory), "replay.jsonl", "replay.html", error));
        EXPECT_NE(error.find(testCase.errorPart), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(page));
    }
}

TEST_F(ReplayPageTest, ReportsAPageThatCannotBeWritten) {
    WriteFile(m_directory / "replay.jsonl", JoinLines(kFixture));
    // A directory that is not empty takes the page's place. It cannot be opened for writing as a
    // file, whatever rights the test runs with, so the failure does not depend on permissions.
    fs::create_directories(m_directory / "replay.html" / "inside");
    std::string error;
    EXPECT_FALSE(Arena::WriteReplayPage(TestSupport::FolderAt(m_directory), "replay.jsonl", "replay.html", error));
    EXPECT_NE(error.find("cannot write " + (m_directory / "replay.html").string()), std::string::npos) << error;
}

TEST_P(ReplayPageVersionTest, OpensOnTheFirstTickWithBoardAndPlayersPainted) {
    const std::string dom = Render(MakePage(JoinLines(Fixture()) + Truncated()), "probe");
    ASSERT_FALSE(dom.empty());
    EXPECT_EQ(ElementText(dom, "tick"), "Round 1 \u00b7 Tick 1 / 4");

    const nlohmann::json drawn = DrawnSummary(dom);
    ASSERT_TRUE(drawn.is_object()) << "the board reported nothing drawn";
    EXPECT_EQ(drawn["round"], 0);
    EXPECT_EQ(drawn["tick"], 1);
    EXPECT_EQ(drawn["width"], 7);
    EXPECT_EQ(drawn["height"], 5);
    // 7 x 5 tiles make 35. Later frames redraw only tiles that changed, which the stepping tests
    // rely on.
    EXPECT_EQ(drawn["tilesRedrawn"], 35) << "the first frame draws every tile";
    EXPECT_EQ(drawn["players"].size(), 4u);
    // The compact version does not write bombs down. Its first tick holds only the actions "B", so
    // the page must work out the bomb itself: the first letter belongs to player 1, who stands at
    // (1,1), and the timer starts at the header's bombTimer, 3.
    EXPECT_EQ(drawn["bombs"], nlohmann::json::parse(R"([{"x":1,"y":1,"timer":3}])"));

    // Colours read back from the canvas: each player in its own colour,
    // walls and blocks where the map has them.
    for (int id = 1; id <= 4; ++id) {
        // Ids start at 1 and the colour list at 0, hence id - 1.
        EXPECT_EQ(drawn["probe"]["players"][std::to_string(id)], kPlayerColours[static_cast<std::size_t>(id - 1)])
            << "player " << id;
    }
    EXPECT_EQ(drawn["probe"]["tiles"]["+"], kWallColour);
    EXPECT_EQ(drawn["probe"]["tiles"]["#"], kBlockColour);
    // No exact colour is demanded of the floor, only that it cannot be taken for a wall or a
    // block.
    EXPECT_NE(drawn["probe"]["tiles"]["."], kWallColour);
    EXPECT_NE(drawn["probe"]["tiles"]["."], kBlockColour);
}

// A bomb is dark, with its timer on a yellow square and no player's colour
// anywhere, so no one takes it for a player's marker: under the player who
// laid it (tick 1) and alone (tick 2), in a wide and a narrow window.
TEST_P(ReplayPageVersionTest, ABombNeverLooksLikeAPlayer) {
    const fs::path page = MakePage(JoinLines(Fixture()));
    for (const int width : {1400, 700}) {
        for (const char* fragment : {"probe", "step=1&probe"}) {
            SCOPED_TRACE(std::to_string(width) + " " + fragment);
            const nlohmann::json drawn = DrawnSummary(Render(page, fragment, width));
            ASSERT_TRUE(drawn.is_object());
            // Stops here unless there is exactly one bomb, because the next line reads element 0.
            ASSERT_EQ(drawn["probe"]["bombs"].size(), 1u);
            const nlohmann::json& bomb = drawn["probe"]["bombs"][0];
            EXPECT_EQ(bomb["body"], kBombColour);
            EXPECT_EQ(bomb["badge"], kTimerBadgeColour);
            // The rim has no expected colour of its own; it only must not match a player's.
            for (const char* part : {"rim", "body", "badge"}) {
                for (const std::string& colour : kPlayerColours) {
                    EXPECT_NE(bomb[part], colour) << part;
                }
            }
        }
    }
}

TEST_P(ReplayPageVersionTest, StepsAndSeeksAcrossRounds) {
    struct Case {
        std::string fragment;
        std::string tickText;
        int drawnPlayers;
        int blasts;
        int tilesRedrawn;  // by the last frame: only tiles that changed
    };
    // The seek is drawn first and the step after it, so tilesRedrawn shows what the step changed.
    // Between tick 4 of round 1 and tick 1 of round 2 the tiles (3,1) and (3,2) differ, which
    // gives 2 in either direction. A step past either end draws no new frame, so the 35 of the
    // first full frame remains. Player 3 dies in tick 4, which leaves 3 players drawn there.
    const std::vector<Case> cases = {
        {"step=1", "Round 1 \u00b7 Tick 2 / 4", 4, 0, 0},
        {"tick=3&step=1", "Round 1 \u00b7 Tick 4 / 4", 3, 3, 0},
        {"tick=4&step=1", "Round 2 \u00b7 Tick 1 / 2", 4, 0, 2},
        {"round=2&step=-1", "Round 1 \u00b7 Tick 4 / 4", 3, 3, 2},
        {"round=2&tick=2&step=5", "Round 2 \u00b7 Tick 2 / 2", 4, 0, 35},
        {"step=-1", "Round 1 \u00b7 Tick 1 / 4", 4, 0, 35},
    };
    const fs::path page = MakePage(JoinLines(Fixture()) + Truncated());
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fragment);
        const std::string dom = Render(page, testCase.fragment);
        ASSERT_FALSE(dom.empty());
        EXPECT_EQ(ElementText(dom, "tick"), testCase.tickText);
        const nlohmann::json drawn = DrawnSummary(dom);
        ASSERT_TRUE(drawn.is_object());
        EXPECT_EQ(drawn["players"].size(), static_cast<std::size_t>(testCase.drawnPlayers));
        EXPECT_EQ(drawn["blasts"], testCase.blasts);
        EXPECT_EQ(drawn["tilesRedrawn"], testCase.tilesRedrawn);
    }
}

TEST_P(ReplayPageVersionTest, PlaysThroughEveryRoundAndStopsAtTheEnd) {
    // Ten ticks a second: the browser's virtual time covers the six ticks.
    const std::string dom = Render(MakePage(JoinLines(Fixture())), "play");
    ASSERT_FALSE(dom.empty());
    EXPECT_EQ(ElementText(dom, "tick"), "Round 2 \u00b7 Tick 2 / 2");
    // The button offers "Play" again once playback has stopped.
    EXPECT_NE(ElementText(dom, "play").find("Play"), std::string::npos) << "still playing past the end";
}

TEST_P(ReplayPageVersionTest, ShowsChatWithMarkupAsPlainText) {
    const fs::path page = MakePage(JoinLines(Fixture()));
    const std::string firstRound = Render(page, "");
    ASSERT_FALSE(firstRound.empty());
    // The chat line of tick 1 would set the title to "broken" if the browser ran it, so the
    // unchanged title shows that it stayed text.
    EXPECT_NE(firstRound.find("<title>Arena replay</title>"), std::string::npos) << "a chat line ran as script";
    EXPECT_EQ(ElementText(firstRound, "tick"), "Round 1 \u00b7 Tick 1 / 4");
    EXPECT_NE(ElementText(firstRound, "chat").find("</script><script>document.title='broken'</script>"),
              std::string::npos);

    // Stepping back takes back what was said after the tick shown.
    const std::string steppedBack = Render(page, "tick=4&step=-3");
    ASSERT_FALSE(steppedBack.empty());
    EXPECT_EQ(ElementText(steppedBack, "tick"), "Round 1 \u00b7 Tick 1 / 4");
    EXPECT_NE(ElementText(steppedBack, "chat").find("document.title"), std::string::npos);
    EXPECT_EQ(ElementText(steppedBack, "chat").find("ouch"), std::string::npos);

    const std::string secondRound = Render(page, "round=2");
    ASSERT_FALSE(secondRound.empty());
    EXPECT_EQ(ElementText(secondRound, "tick"), "Round 2 \u00b7 Tick 1 / 2");
    EXPECT_NE(ElementText(secondRound, "chat").find("gg <!--<script>"), std::string::npos);
    // Of the chat lines only the one in round 1 contains "</script>"; round 2 has just an opening
    // tag. Finding it here would mean that chat was carried over.
    EXPECT_EQ(ElementText(secondRound, "chat").find("</script>"), std::string::npos) << "chat of another round shown";
}

// Without an "end" line the page counts for itself: the one death, player 3 by player 1, adds a
// death to 3 and a kill to 1, and no round has a winner. With an "end" line its results are shown
// instead, under other columns and only for the players they list.
TEST_P(ReplayPageVersionTest, ScoreboardComesFromTheTicksOrFromTheResults) {
    const std::string counted = Render(MakePage(JoinLines(Fixture())), "");
    ASSERT_FALSE(counted.empty());
    const std::vector<std::vector<std::string>> countedRows = TableRows(counted, "scoreboard");
    const std::vector<std::vector<std::string>> expectedCounted = {
        {"Player", "Name", "Wins", "Deaths", "Own bomb", "Kills"},
        {"1", "tulip", "0", "0", "0", "1"},
        {"2", "idle", "0", "0", "0", "0"},
        {"3", "random", "0", "1", "0", "0"},
        {"4", "simple", "0", "0", "0", "0"},
    };
    EXPECT_EQ(countedRows, expectedCounted);

    std::vector<std::string> finished = Fixture();
    // Gives player 4 one win by the ticks, while the results below say 9. The expected table has
    // 9, so the results take precedence over counting.
    finished.push_back(R"({"type":"roundEnd","round":1,"ticks":2,"winner":4})");
    finished.push_back(R"({"type":"end","results":{"seed":7,"rounds":12,"roundsPlayed":12,"players":[)"
                       R"({"id":1,"name":"tulip","joined":true,"wins":3,"kills":1,"blockedMoves":5,"responseMsP50":1.234,)"
                       R"("winRate":0.25,"winRateInterval":[0.0889,0.5324]},)"
                       R"({"id":4,"name":"simple","joined":false,"wins":9,"kills":0,"responseMsP50":null,)"
                       R"("winRate":0.75,"winRateInterval":[0.4676,0.9111]}]}})");
    const std::string reported = Render(MakePage(JoinLines(finished)), "");
    ASSERT_FALSE(reported.empty());
    // Covers the formatting: 1.234 ms is shown as 1.23, and the interval 0.0889 to 0.5324 as 9% to
    // 53%. A count that is absent, such as player 4's blockedMoves, and a null p50 both become a
    // dash.
    const std::vector<std::vector<std::string>> expectedReported = {
        {"Player", "Name", "Wins", "Kills", "Blocked", "p50 ms", "Win rate"},
        {"1", "tulip", "3", "1", "5", "1.23", "25% (9%\u201353%)"},
        {"4", "simple (not joined)", "9", "0", "\u2013", "\u2013", "75% (47%\u201391%)"},
    };
    EXPECT_EQ(TableRows(reported, "scoreboard"), expectedReported);
}

// Two compact rounds in which every tick clears one more block of a long
// row, so the blocks left tell which tick's map the page rebuilt.
std::string BlockClearingReplay(int ticks) {
    // The row is a wall, a free tile, one block per tick, a free tile and a wall, so it is ticks +
    // 4 wide. The players stand on the free tiles, x = 1 and x = ticks + 2, out of the way of the
    // blocks.
    const std::string wall(static_cast<std::size_t>(ticks) + 4, '+');
    const std::string row = "+." + std::string(static_cast<std::size_t>(ticks), '#') + ".+";
    std::string replay =
        R"({"type":"header","version":2,"seed":1,"rules":{"width":)" + std::to_string(wall.size()) +
        R"(,"height":3,"blocks":0.6,"mapFile":null,"bombTimer":8,"blast":2,"maxBombs":1,"maxTicks":600,"tickMs":100,"rounds":2},)"
        R"("players":[{"id":1,"name":"a","spec":"idle"},{"id":2,"name":"b","spec":"idle"}]})"
        "\n";
    for (int round = 0; round < 2; ++round) {
        replay += R"({"type":"round","round":)" + std::to_string(round) + R"(,"seed":1,"map":[")" + wall + R"(",")" +
                  row + R"(",")" + wall + R"("],"players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":)" +
                  std::to_string(ticks + 2) + R"(,"y":1,"alive":true}]})" + "\n";
        for (int tick = 1; tick <= ticks; ++tick) {
            // Tick t clears x = t + 1, from the first block at x = 2 to the last at ticks + 1, so
            // ticks - t blocks are left after it: 30 after tick 70 of 100.
            replay += R"({"tiles":[[)" + std::to_string(tick + 1) + R"(,1,"."]]})" + "\n";
        }
        replay += R"({"type":"roundEnd","round":)" + std::to_string(round) + R"(,"ticks":)" + std::to_string(ticks) +
                  R"(,"winner":null})" + "\n";
    }
    return replay;
}

TEST_F(ReplayPageTest, RebuildsTheMapOfAnyTickOfACompactReplay) {
    struct Case {
        std::string fragment;
        std::string tickText;
        int blocks;
        int tilesRedrawn;
    };
    // The map is 104 x 3, so a first frame draws 312 tiles. A step of -40 still ends with 1 tile
    // redrawn, because each single step draws its own frame and neighbouring ticks differ by one
    // block. From tick 5 of round 2, ten steps back take 4 to reach tick 1, 1 to reach tick 100 of
    // round 1 and 5 more to reach tick 95.
    const std::vector<Case> cases = {
        {"tick=70", "Round 1 \u00b7 Tick 70 / 100", 30, 312},
        {"tick=70&step=-40", "Round 1 \u00b7 Tick 30 / 100", 70, 1},
        {"round=2&tick=5&step=-10", "Round 1 \u00b7 Tick 95 / 100", 5, 1},
        {"tick=99&step=3", "Round 2 \u00b7 Tick 2 / 100", 98, 1},
    };
    const fs::path page = MakePage(BlockClearingReplay(100));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fragment);
        const std::string dom = Render(page, testCase.fragment + "&probe");
        ASSERT_FALSE(dom.empty());
        EXPECT_EQ(ElementText(dom, "tick"), testCase.tickText);
        const nlohmann::json drawn = DrawnSummary(dom);
        ASSERT_TRUE(drawn.is_object());
        EXPECT_EQ(drawn["probe"]["blocks"], testCase.blocks);
        EXPECT_EQ(drawn["tilesRedrawn"], testCase.tilesRedrawn);
    }
}

TEST_F(ReplayPageTest, LongNamesAreCutWithAnEllipsisAndShownWholeOnHover) {
    const std::string longName = "a-bot-whose-name-is-28-chars";
    ASSERT_EQ(longName.size(), 28u);
    std::vector<std::string> lines = kCompactFixture;
    // The key is part of the search, so only the name changes and the player's spec, also "tulip",
    // stays as it was.
    const std::size_t name = lines[0].find("\"name\":\"tulip\"");
    ASSERT_NE(name, std::string::npos);
    lines[0].replace(name, std::string("\"name\":\"tulip\"").size(), "\"name\":\"" + longName + "\"");
    const std::string dom = Render(MakePage(JoinLines(lines)), "probe");
    const nlohmann::json drawn = DrawnSummary(dom);
    ASSERT_TRUE(drawn.is_object()) << dom.substr(0, 2000);
    EXPECT_EQ(drawn["playersFit"], true) << "the Bombs and Action columns stay in view";
    // The cut is a matter of display only: the title attribute must still hold all 28 characters.
    EXPECT_NE(dom.find("class=\"cut\" title=\"" + longName + "\""), std::string::npos) << "shown whole on hover";
}

// The widest states the panel shows: a long name, a player killed by its own
// bomb late in the round, and refused moves.
TEST_F(ReplayPageTest, ThePlayersPanelShowsEveryColumnWholeWideOrNarrow) {
    // A copy, since the shared fixture is constant. The edits by index have to come before the
    // insertion below, which moves the later lines down by 61.
    std::vector<std::string> lines = kCompactFixture;
    const std::string tulip = "\"name\":\"tulip\"";
    lines[0].replace(lines[0].find(tulip), tulip.size(), "\"name\":\"a-bot-whose-name-is-28-chars\"");
    // Round 1 opens with 61 quiet ticks, so that player 3 dies at tick 65, by its own bomb, as all move in vain.
    lines[5] = R"({"actions":"rrrr","blasts":[[1,1],[2,1],[1,2]],"deaths":[{"id":3,"by":3}]})";
    lines[6] = R"({"type":"roundEnd","round":0,"ticks":65,"winner":null})";
    // Compact ticks carry no number and take it from their position, so an empty object is a tick
    // in which nothing happened. 61 of them before the four existing ticks make the old tick 4
    // tick 65, as the changed roundEnd line says.
    lines.insert(lines.begin() + 2, 61, "{}");
    const fs::path page = MakePage(JoinLines(lines));
    for (const int width : {1400, 700}) {
        SCOPED_TRACE(width);
        const std::string dom = Render(page, "tick=65&probe", width);
        ASSERT_EQ(ElementText(dom, "tick"), "Round 1 \u00b7 Tick 65 / 65");
        const std::vector<std::vector<std::string>> rows = TableRows(dom, "players");
        // The header row and four players. With the header as row 0, the row index equals the
        // player's id in the checks below.
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[3][2], "died at 65, own bomb");
        // The lower-case "r" in the tick's actions marks a move to the right that was not
        // accepted.
        EXPECT_EQ(rows[1][4], "RIGHT (refused)");
        const nlohmann::json drawn = DrawnSummary(dom);
        ASSERT_TRUE(drawn.is_object());
        EXPECT_EQ(drawn["playersFit"], true) << "the Action column is cut off";
    }
}

// Seeds are 64-bit; a JavaScript number would show 9290443288698403000.
TEST_F(ReplayPageTest, ShowsTheSeedAsTheReplayHasIt) {
    std::string header = kFixture[0];
    const std::string seven = R"("seed":7)";
    // Only the header is changed; the round lines keep their own seeds. The new value is beyond
    // the signed 64-bit range as well, so it also needs unsigned handling wherever it is read as
    // an integer.
    header.replace(header.find(seven), seven.size(), R"("seed":9290443288698402139)");
    std::string replay = header + "\n";
    for (std::size_t line = 1; line < kFixture.size(); ++line) {
        replay += kFixture[line] + "\n";
    }
    const std::string dom = Render(MakePage(replay), "");
    ASSERT_FALSE(dom.empty());
    // The separator after the digits is part of the search, so a number with further digits would
    // not match.
    EXPECT_NE(ElementText(dom, "match-info").find("seed 9290443288698402139 \u00b7"), std::string::npos)
        << ElementText(dom, "match-info");
}

// A header alone is a valid replay: the page is still written, and it shows a message in place of
// a board. Nothing is drawn, so the canvas has no summary.
TEST_F(ReplayPageTest, SaysSoWhenTheReplayHoldsNoRound) {
    const std::string dom = Render(MakePage(kFixture[0] + "\n"), "");
    ASSERT_FALSE(dom.empty());
    EXPECT_EQ(ElementText(dom, "message"), "The replay holds no rounds yet.");
    EXPECT_EQ(DrawnSummary(dom), nullptr);
}

}  // namespace
