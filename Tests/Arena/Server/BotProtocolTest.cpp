/*
 * Pins down the text protocol between the arena server and its bots in both directions. Going out,
 * FormatTickMessage turns a GameState and a viewer's player id into the message for one tick,
 * which the tests compare whole or by fragment. Coming in, ParseClientLine sorts one line into a
 * kind, an action and a text, and SanitiseChat and SanitiseName filter free text. ExampleState
 * supplies the board for the tick message tests, some of which swap in their own players or bombs.
 */
#include "Server/BotProtocol.h"

#include <gtest/gtest.h>

namespace Arena {
namespace {

/// A 15x13 state with player 1 at (1, 1), player 2 at (13, 1) and a bomb of
/// player 2 at (3, 1) with 7 ticks left.
GameState ExampleState() {
    GameState state;
    state.width = 15;
    state.height = 13;
    for (int y = 0; y < state.height; ++y) {
        for (int x = 0; x < state.width; ++x) {
            const bool border = x == 0 || y == 0 || x == state.width - 1 || y == state.height - 1;
            // Pillars stand where both coordinates are even, so (2, 2) is wall while (2, 1) is
            // floor.
            const bool pillar = x % 2 == 0 && y % 2 == 0;
            // Tiles are appended row by row, so (x, y) ends up at index y * width + x; the single
            // block at (5, 1) is index 20.
            state.tiles += border || pillar ? kWall : (x == 5 && y == 1 ? kBlock : kFloor);
        }
    }
    state.players = {{1, {1, 1}, true}, {2, {13, 1}, true}};
    state.bombs = {{{3, 1}, 7, 2}};
    return state;
}

TEST(TickMessage, MatchesTheDocumentedLayoutByteForByte) {
    // X and Y are the viewer's own position, so player 1 is missing from PLAYERS. A bomb line
    // gives position and ticks left but not the owner.
    const std::string expected =
        "HEIGHT 13\n"
        "WIDTH 15\n"
        "X 1\n"
        "Y 1\n"
        "PLAYERS\n"
        "2 13,1\n"
        "ENDPLAYERS\n"
        "BOMBS\n"
        "3,1 7\n"
        "ENDBOMBS\n"
        "MAP\n"
        "+++++++++++++++\n"
        "+....#........+\n"
        "+.+.+.+.+.+.+.+\n"
        "+.............+\n"
        "+.+.+.+.+.+.+.+\n"
        "+.............+\n"
        "+.+.+.+.+.+.+.+\n"
        "+.............+\n"
        "+.+.+.+.+.+.+.+\n"
        "+.............+\n"
        "+.+.+.+.+.+.+.+\n"
        "+.............+\n"
        "+++++++++++++++\n"
        "ENDMAP\n";
    EXPECT_EQ(FormatTickMessage(ExampleState(), 1), expected);
}

TEST(TickMessage, ListsOnlyTheOtherAlivePlayersInIdOrder) {
    GameState state = ExampleState();
    // Player 3 is dead and must appear in neither message.
    state.players = {{1, {1, 1}, true}, {2, {13, 1}, true}, {3, {1, 11}, false}, {4, {13, 11}, true}};
    const std::string forTwo = FormatTickMessage(state, 2);
    EXPECT_NE(forTwo.find("X 13\nY 1\nPLAYERS\n1 1,1\n4 13,11\nENDPLAYERS\n"), std::string::npos) << forTwo;

    const std::string forFour = FormatTickMessage(state, 4);
    EXPECT_NE(forFour.find("X 13\nY 11\nPLAYERS\n1 1,1\n2 13,1\nENDPLAYERS\n"), std::string::npos) << forFour;
}

TEST(TickMessage, ListsEveryBombInLayingOrderAndNoneWhenThereAreNone) {
    GameState state = ExampleState();
    // The later bomb has fewer ticks left and a lower owner id, so sorting by either would break
    // the expected order.
    state.bombs = {{{3, 1}, 7, 2}, {{1, 3}, 1, 1}};
    EXPECT_NE(FormatTickMessage(state, 1).find("BOMBS\n3,1 7\n1,3 1\nENDBOMBS\n"), std::string::npos);
    state.bombs.clear();
    // The section markers stay even when there is nothing between them.
    EXPECT_NE(FormatTickMessage(state, 1).find("BOMBS\nENDBOMBS\n"), std::string::npos);
}

TEST(ClientLineParsing, ReadsEachKindOfLine) {
    struct Case {
        std::string line;
        ClientLine::Kind kind;
        Action action;
        std::string text;
    };
    // Commands match exactly and by case, apart from one trailing carriage return. NAME and SAY
    // must be followed by a space or the end of the line, hence "NAMES x" is OTHER. The last case
    // passes its length because the literal would otherwise stop at the zero byte.
    const std::vector<Case> cases = {
        {"UP", ClientLine::Kind::ACTION, Action::UP, ""},
        {"DOWN", ClientLine::Kind::ACTION, Action::DOWN, ""},
        {"LEFT", ClientLine::Kind::ACTION, Action::LEFT, ""},
        {"RIGHT", ClientLine::Kind::ACTION, Action::RIGHT, ""},
        {"BOMB", ClientLine::Kind::ACTION, Action::BOMB, ""},
        {"BOMB\r", ClientLine::Kind::ACTION, Action::BOMB, ""},
        {"NAME Tulip", ClientLine::Kind::NAME, Action::NONE, "Tulip"},
        {"NAME   spaced out  ", ClientLine::Kind::NAME, Action::NONE, "spaced out"},
        {"NAME", ClientLine::Kind::NAME, Action::NONE, ""},
        {"SAY hello there", ClientLine::Kind::SAY, Action::NONE, "hello there"},
        {"SAY", ClientLine::Kind::SAY, Action::NONE, ""},
        {"WAIT", ClientLine::Kind::PASS, Action::NONE, ""},
        {"WAIT\r", ClientLine::Kind::PASS, Action::NONE, ""},
        {"WAIT 3", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"wait", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"up", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"UP ", ClientLine::Kind::OTHER, Action::NONE, ""},
        {" UP", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"UPDOWN", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"NAMES x", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"SAYING", ClientLine::Kind::OTHER, Action::NONE, ""},
        {"", ClientLine::Kind::OTHER, Action::NONE, ""},
        {std::string("U\0P", 3), ClientLine::Kind::OTHER, Action::NONE, ""},
    };
    for (const Case& c : cases) {
        const ClientLine parsed = ParseClientLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << "line '" << c.line << "'";
        EXPECT_EQ(parsed.action, c.action) << "line '" << c.line << "'";
        EXPECT_EQ(parsed.text, c.text) << "line '" << c.line << "'";
    }
}

TEST(ChatSanitising, KeepsPrintableTextOnly) {
    EXPECT_EQ(SanitiseChat("plain text ~!"), "plain text ~!");
    // Only the escape byte itself is dropped; the "[31m" after it is printable and stays.
    EXPECT_EQ(SanitiseChat("bell\a tab\t esc\x1b[31m red"), "bell tab esc[31m red");
    EXPECT_EQ(SanitiseChat("caf\xc3\xa9"), "caf");
    EXPECT_EQ(SanitiseChat(std::string("nul\0byte", 8)), "nulbyte");
    // 0x7f comes right after '~', the last character kept.
    EXPECT_EQ(SanitiseChat("\x7f\x80\xff"), "");
}

TEST(ChatSanitising, CutsToTwoHundredPrintableCharacters) {
    EXPECT_EQ(SanitiseChat(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(SanitiseChat(std::string(201, 'a')), std::string(200, 'a'));
    // Removed characters do not count towards the limit.
    std::string mixed;
    for (int i = 0; i < 300; ++i) {
        // The literal is split because "\x01b" would be read as the single byte 0x1b. Cutting
        // before filtering would leave only 100 of the 'b's.
        mixed +=
            "\x01"
            "b";
    }
    EXPECT_EQ(SanitiseChat(mixed), std::string(200, 'b'));
}

TEST(ChatSanitising, ParsedSayLinesAreSanitised) {
    const ClientLine parsed = ParseClientLine("SAY \x1b[2Jhi\x07" + std::string(300, 'x'));
    EXPECT_EQ(parsed.kind, ClientLine::Kind::SAY);
    // "[2Jhi" takes 5 of the 200 characters, which leaves room for 195 of the 300 'x's.
    EXPECT_EQ(parsed.text, "[2Jhi" + std::string(195, 'x'));
}

TEST(NameSanitising, KeepsAShortPrintableName) {
    EXPECT_EQ(SanitiseName("Tulip"), "Tulip");
    EXPECT_EQ(SanitiseName("  \x1b[1mBold\x1b[0m  "), "[1mBold[0m");
    // Needs kMaxNameLength to be at most 100, or the input would be too short to reach the cut.
    EXPECT_EQ(SanitiseName(std::string(100, 'n')), std::string(kMaxNameLength, 'n'));
    EXPECT_EQ(SanitiseName("   "), "");
}

}  // namespace
}  // namespace Arena
