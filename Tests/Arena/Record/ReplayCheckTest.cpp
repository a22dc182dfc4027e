/*
 * Plays a seeded match of built-in players on the real engine, records it as a replay with one
 * JSON object per line, and tests the writer, the reader and the check on that recording. The
 * fixture makes the recording. The tests then pass it on untouched, or split it into lines, edit
 * one, join them again and compare the verdict and the start of the message. Ticks in the current
 * layout carry no number and are counted from the round line, so adding, dropping or moving a line
 * changes what all later ticks of that round mean.
 */
#include "Players/BuiltinPlayer.h"
#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayCheck.h"
#include "Record/ReplayReader.h"
#include "Record/ReplayWriter.h"
#include "Record/Results.h"
#include "TestSupport/FileText.h"
#include "TestSupport/FolderAt.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Arena::Action;
using Arena::ReplayCheckResult;
using Status = Arena::ReplayCheckResult::Status;

using TestSupport::ReadFile;

// Splits at line feeds. The feed that ends the last line does not yield an extra empty entry, so
// "a\nb\n" gives two lines, and so does "a\nb". An empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Puts a line feed after every line, the last included, so an edited replay never looks cut off in
// its last line by accident.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A replay kept among the fuzzing seeds, checked to be of the version a test expects.
std::string CorpusReplay(const std::string& name, int version) {
    // REPLAY_CORPUS_DIR is a macro that has to be defined when this is compiled.
    const std::string text = ReadFile(std::filesystem::path(REPLAY_CORPUS_DIR) / name);
    // Only the first line is parsed, because the header alone holds the version. EXPECT lets the
    // test go on after a mismatch, with the file name in the output.
    EXPECT_EQ(nlohmann::json::parse(text.substr(0, text.find('\n')))["version"], version) << name;
    return text;
}

// Checks a replay held in memory, so edited texts need no file. Tests that care about opening the
// file call CheckReplayFile instead.
ReplayCheckResult Check(const std::string& text) {
    std::istringstream in(text);
    return Arena::CheckReplay(in);
}

class ReplayTest : public testing::Test {
protected:
    // Plays a seeded match of built-ins on the engine and records it the way
    // the match does: player 3 leaves in round 1, player 1 chats. Each match is
    // played once per test program; later calls copy the recorded file.
    std::filesystem::path Record(std::optional<std::string> mapText = std::nullopt, int rounds = 3) {
        // Static, because googletest builds a new fixture, with a new directory, for each test,
        // while the recording should outlive them. The key has to hold every argument that changes
        // the recording. A new parameter left out of it would hand one test the match of another.
        static std::map<std::pair<std::optional<std::string>, int>, std::string> recorded;
        std::filesystem::path path = m_dir / "replay.jsonl";
        auto key = std::make_pair(mapText, rounds);
        if (recorded.count(key) == 0) {
            RecordInto(path, mapText, rounds);
            recorded[key] = ReadFile(path);
        } else {
            // Binary mode keeps the bytes as they were recorded. The unnamed stream closes at the
            // end of this statement, so the file is complete before its path is returned.
            std::ofstream(path, std::ios::binary) << recorded[key];
        }
        return path;
    }

    // `played` gets the state after every round start and tick, as the engine had it.
    void RecordInto(const std::filesystem::path& path, std::optional<std::string> mapText, int rounds,
                    std::vector<Arena::GameState>* played = nullptr) {
        Arena::ReplayHeader header;
        header.seed = 77;
        header.rounds = rounds;
        header.mapFile = mapText;
        const std::vector<std::string> specs = {"simple", "random", "random", "random"};
        for (std::size_t i = 0; i < specs.size(); ++i) {
            // Ids count from 1 while the vectors count from 0: specs[0] is player 1. The action
            // list below relies on the same shift.
            header.players.push_back({static_cast<int>(i) + 1, specs[i], specs[i]});
        }
        // Parsed once and then used for every round. Without a map text it stays empty and each
        // round generates its own map.
        std::optional<Arena::MapLayout> drawn;
        if (mapText) {
            std::string error;
            drawn.emplace();
            EXPECT_TRUE(Arena::ParseMapText(*mapText, *drawn, error, 4)) << error;
        }
        Arena::GameEngine engine(header.rules);
        std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            // The players are made once and live through all rounds. All get the match seed, with
            // their id as the part that differs between the three "random" ones.
            players.push_back(Arena::MakeBuiltinPlayer(specs[i], header.rules, header.seed, static_cast<int>(i) + 1));
        }
        // The end line's results, counted as the match counts them.
        std::vector<Arena::PlayerResult> results;
        for (const Arena::ReplayPlayer& player : header.players) {
            results.emplace_back();
            results.back().id = player.id;
            results.back().name = player.name;
            results.back().spec = player.spec;
            results.back().joined = true;
        }
        // A count kept apart from the one the check makes from the ticks. An untouched recording
        // matches only if both arrive at the same end results.
        Arena::Results counted(header.seed, rounds, results);
        Arena::ReplayWriter writer;
        EXPECT_TRUE(writer.Open(TestSupport::FolderAt(path.parent_path()), path.filename().string())) << writer.Error();
        EXPECT_TRUE(writer.WriteHeader(header));
        for (int round = 0; round < rounds; ++round) {
            // Round 0 gets the match seed itself, 77 here, which the layout and header tests below
            // rely on.
            std::uint64_t seed = Arena::RoundSeed(header.seed, round);
            // Size and block share are the values the header's default rules hold: width 15,
            // height 13, blocks 0.6. The check builds the map again from the header and the seed,
            // so other numbers here would make every recording differ at the round start.
            Arena::MapLayout map = drawn ? *drawn : Arena::GenerateMap(15, 13, 0.6, seed);
            Arena::GameState state = engine.StartRound(map, round, {true, true, true, true});
            writer.WriteRoundStart(seed, state);
            if (played != nullptr) {
                played->push_back(state);
            }
            Arena::TickEvents events;
            // Declared outside the loop because it is needed after it. It is refilled before every
            // step, so at the end it holds the players alive going into the last tick, not those
            // who survived it.
            std::vector<int> standing;
            do {
                Arena::TickInput input;
                for (std::size_t i = 0; i < players.size(); ++i) {
                    // All players decide on the same state, before the step changes it. A dead
                    // player still gets an entry, NONE, because the position in the list says
                    // whose action it is.
                    input.actions.push_back(state.players[i].alive ? players[i]->Decide(Arena::MakePlayerView(
                                                                         state, static_cast<int>(i) + 1))
                                                                   : Action::NONE);
                }
                // The tick is read before the step, so leaving at 3 puts the death of player 3 in
                // tick 4. TheReaderRebuildsEveryTickAsPlayed looks for it there.
                if (round == 1 && state.tick == 3) {
                    input.leaving = {3};
                }
                std::vector<Arena::ChatLine> chat;
                // Also true at tick 0, so the first tick line of every round has a chat entry
                // however short the round is. Its text is "tick 0" although the line belongs to
                // tick 1.
                if (state.tick % 10 == 0) {
                    chat.push_back({1, "tick " + std::to_string(state.tick)});
                }
                standing.clear();
                for (const Arena::PlayerState& player : state.players) {
                    const bool leaving = std::count(input.leaving.begin(), input.leaving.end(), player.id) > 0;
                    if (player.alive) {
                        standing.push_back(player.id);
                    }
                    // Counted from the state before the step, so a player who dies in this tick
                    // still counts as having had a turn. A player who is leaving does not. What
                    // counts is the action asked for, so a refused move is not a tick without
                    // action.
                    if (player.alive && !leaving &&
                        input.actions[static_cast<std::size_t>(player.id - 1)] == Action::NONE) {
                        ++counted.Player(player.id).counts.ticksWithoutAction;
                    }
                }
                // The step changes the state in place. The tick line and the copy for `played` are
                // therefore taken after it, while the counts above had to come before it.
                events = engine.Step(state, input);
                counted.AddTick(events);
                EXPECT_TRUE(writer.WriteTick(state, events, chat));
                if (played != nullptr) {
                    played->push_back(state);
                }
            } while (!events.roundOver);
            writer.WriteRoundEnd(round, state.tick, events.winner);
            // With a winner the list is empty. Without one, the players who were still standing
            // before the last tick are handed over instead.
            counted.AddRoundEnd(events.winner, events.winner ? std::vector<int>() : standing);
            // The same player objects play the next round, so each is told that this one is over,
            // including those that died or left.
            for (auto& player : players) {
                player->OnRoundEnd();
            }
        }
        EXPECT_TRUE(writer.WriteEnd(counted.ToJson()));
        writer.Close();
    }

    // Has to stay above m_dir: members are initialised in the order they are declared, and m_dir
    // takes its path from this one.
    TempDirectory m_temporary;
    const std::filesystem::path m_dir = m_temporary.Path();
};

TEST_F(ReplayTest, ARecordedMatchMatches) {
    ReplayCheckResult result = Arena::CheckReplayFile(Record());
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;
    EXPECT_EQ(result.ExitCode(), 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix. The messages
    // in the other tests are compared the same way, which leaves details such as the number of
    // ticks open.
    EXPECT_EQ(result.message.rfind("replay matches: 3 rounds, ", 0), 0u) << result.message;
}

// The map is 9 by 7 with the digits 1 to 4 in its corners, unlike the 15 by 13 of generated maps.
// A check that ignored the header's map text and generated one instead could not match.
TEST_F(ReplayTest, AMatchOnADrawnMapMatches) {
    std::string map = "+++++++++\n+1.#.#.2+\n+.+.+.+.+\n+#.#.#.#+\n+.+.+.+.+\n+3.#.#.4+\n+++++++++";
    ReplayCheckResult result = Arena::CheckReplayFile(Record(map));
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;
    nlohmann::json header = nlohmann::json::parse(Lines(ReadFile(m_dir / "replay.jsonl")).front());
    EXPECT_EQ(header["rules"]["mapFile"], map);
}

// Tick lines have no type; everything else names its type.
std::string TypeOf(const nlohmann::json& line) {
    // Older tick lines do carry the type "tick", so both layouts give the same answer here.
    return line.contains("type") ? line["type"].get<std::string>() : "tick";
}

TEST_F(ReplayTest, LinesFollowTheDocumentedLayout) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    // An assertion, not an expectation, because the lines below are taken by index from both ends.
    ASSERT_GT(lines.size(), 5u);
    // Compared as raw text, since parsing into plain json would lose the order of the keys, which
    // is part of the layout.
    EXPECT_EQ(lines[0].rfind(R"({"type":"header","version":3,"seed":77,"rules":{"width":15,"height":13,)"
                             R"("blocks":0.6,"mapFile":null,"bombTimer":8,"blast":2,"maxBombs":1,"maxTicks":600,)"
                             R"("tickMs":100,"rounds":3},"players":[{"id":1,"name":"simple","spec":"simple"},)",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(R"({"type":"round","round":0,"seed":77,"map":["+++++++++++++++",)", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(R"("players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":13,"y":1,"alive":true},)"),
              std::string::npos);
    EXPECT_EQ(lines[2].rfind(R"({"actions":")", 0), 0u) << lines[2];

    // Each key of a tick line turns up somewhere, always in the documented
    // order, and only when it has something to say.
    const std::vector<std::string> order = {"actions", "chat", "moved", "tiles", "blasts", "deaths"};
    std::set<std::string> seen;
    for (const std::string& text : lines) {
        // ordered_json keeps the keys as they stand in the file, while plain json would sort them
        // by name and make the order check below meaningless.
        const nlohmann::ordered_json line = nlohmann::ordered_json::parse(text);
        if (line.contains("type")) {
            continue;
        }
        std::size_t last = 0;
        for (auto item = line.begin(); item != line.end(); ++item) {
            const auto at = std::find(order.begin(), order.end(), item.key());
            ASSERT_NE(at, order.end()) << text;
            // `last` is the place of the previous key in the list. "actions" (0) followed by
            // "tiles" (3) passes, but "tiles" followed by "moved" (2) fails.
            EXPECT_GE(static_cast<std::size_t>(at - order.begin()), last) << text;
            last = static_cast<std::size_t>(at - order.begin());
            EXPECT_FALSE(item->empty()) << text;
            seen.insert(item.key());
        }
        if (line.contains("actions")) {
            // If only player 1 of four moves up, the text is "U" and not "U---".
            EXPECT_NE(line["actions"].get<std::string>().back(), '-') << "players after the last to act are left out";
        }
    }
    // Every key has to turn up at least once in the match, so a writer that silently drops one is
    // caught here and not only by the order check.
    EXPECT_EQ(seen, std::set<std::string>(order.begin(), order.end()));
    const nlohmann::json end = nlohmann::json::parse(lines.back());
    EXPECT_EQ(end["type"], "end");
    EXPECT_EQ(end["results"]["roundsPlayed"], 3);
    EXPECT_EQ(nlohmann::json::parse(lines[lines.size() - 2])["type"], "roundEnd");
}

// The reader rebuilds, from the changes alone, exactly the state the engine had
// after every tick of a played match.
TEST_F(ReplayTest, TheReaderRebuildsEveryTickAsPlayed) {
    std::vector<Arena::GameState> played;
    RecordInto(m_dir / "played.jsonl", std::nullopt, 3, &played);
    Arena::ReplayReader reader;
    std::size_t next = 0;
    bool sawFreshBomb = false;
    bool sawLeaving = false;
    bool sawKill = false;
    for (const std::string& text : Lines(ReadFile(m_dir / "played.jsonl"))) {
        const auto type = reader.Read(nlohmann::json::parse(text));
        // Header, round end and end lines have no stored state to compare with, so `next` moves on
        // only for lines that RecordInto pushed a state for.
        if (type != Arena::ReplayReader::LineType::ROUND && type != Arena::ReplayReader::LineType::TICK) {
            continue;
        }
        // Guards the index on the next line should the file hold more states than were played. The
        // comparison after the loop catches the opposite case.
        ASSERT_LT(next, played.size());
        ASSERT_EQ(reader.State(), played[next]) << "round " << played[next].round << " tick " << played[next].tick;
        ++next;
        for (const Arena::Bomb& bomb : reader.State().bombs) {
            // 8 is the default bomb timer, as the header line shows. Seeing it in the state after
            // a tick means that a new bomb is not counted down in the tick that lays it.
            sawFreshBomb |= bomb.timer == 8;
        }
        for (const Arena::Death& death : reader.LastTick().deaths) {
            sawLeaving |= death.id == 3 && !death.by && reader.State().round == 1 && reader.State().tick == 4;
            sawKill |= death.by.has_value();
        }
    }
    EXPECT_EQ(next, played.size());
    EXPECT_TRUE(reader.Finished());
    EXPECT_TRUE(sawFreshBomb) << "a fresh bomb shows its full timer";
    EXPECT_TRUE(sawLeaving) << "a player that left dies killed by no one";
    EXPECT_TRUE(sawKill);
}

// Bombs the actions and blasts do not explain are written out in full, so a
// reader never shows a board the rules did not have, even when the number of
// bombs stays the same.
TEST_F(ReplayTest, BombsTheReaderCannotTellAreWrittenInFull) {
    struct BombTick {
        const char* what;
        std::vector<Arena::Bomb> bombs;
        std::string line;
    };
    // The rows build on each other, so their order matters. After timer 2, a 1 is the normal
    // countdown and needs no words. After that 1, a 3 cannot be a countdown. The bomb then counts
    // down to 2 but lies at y 4, and last it reaches 1 as expected but belongs to player 1. From
    // the first row on there is always exactly one bomb, so comparing the number alone would miss
    // the last three changes.
    const std::vector<BombTick> ticks = {
        {"a bomb no action laid", {{{3, 3}, 2, 2}}, R"({"bombs":[{"x":3,"y":3,"timer":2,"owner":2}]})"},
        {"a timer running down needs no words", {{{3, 3}, 1, 2}}, "{}"},
        {"a timer set back", {{{3, 3}, 3, 2}}, R"({"bombs":[{"x":3,"y":3,"timer":3,"owner":2}]})"},
        {"a bomb moved", {{{3, 4}, 2, 2}}, R"({"bombs":[{"x":3,"y":4,"timer":2,"owner":2}]})"},
        {"a bomb that changed hands", {{{3, 4}, 1, 1}}, R"({"bombs":[{"x":3,"y":4,"timer":1,"owner":1}]})"},
    };
    Arena::ReplayWriter writer;
    const std::filesystem::path path = m_dir / "bombs.jsonl";
    ASSERT_TRUE(writer.Open(TestSupport::FolderAt(m_dir), "bombs.jsonl"));
    Arena::ReplayHeader header;
    header.players = {{1, "a", "idle"}, {2, "b", "idle"}};
    ASSERT_TRUE(writer.WriteHeader(header));
    // The engine supplies only a valid starting state. No step is played, because the rules would
    // never lead to the bombs set below.
    Arena::GameEngine engine(header.rules);
    Arena::GameState state = engine.StartRound(Arena::GenerateMap(7, 7, 0.0, 1), 0, {true, true});
    ASSERT_TRUE(writer.WriteRoundStart(1, state));
    Arena::TickEvents events;
    for (const BombTick& tick : ticks) {
        // Both ticks move on together. The events stay otherwise empty, so nothing in them
        // explains a change in the bombs.
        events.tick = ++state.tick;
        state.bombs = tick.bombs;
        ASSERT_TRUE(writer.WriteTick(state, events, {}));
    }
    writer.Close();

    const std::vector<std::string> lines = Lines(ReadFile(path));
    // The two extra lines are the header and the round start, which the reader has to take in
    // before any tick.
    ASSERT_EQ(lines.size(), 2 + ticks.size());
    Arena::ReplayReader reader;
    reader.Read(nlohmann::json::parse(lines[0]));
    reader.Read(nlohmann::json::parse(lines[1]));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(ticks[i].what);
        EXPECT_EQ(lines[2 + i], ticks[i].line);
        reader.Read(nlohmann::json::parse(lines[2 + i]));
        // Checked after every line, the "{}" one included, where the reader has to lower the timer
        // by itself.
        EXPECT_EQ(reader.State().bombs, ticks[i].bombs);
    }
}

TEST_F(ReplayTest, EachLineIsOnDiskAsSoonAsItIsWritten) {
    Arena::ReplayWriter writer;
    std::filesystem::path path = m_dir / "live.jsonl";
    ASSERT_TRUE(writer.Open(TestSupport::FolderAt(m_dir), "live.jsonl"));
    Arena::ReplayHeader header;
    header.players = {{1, "a", "idle"}, {2, "b", "idle"}};
    ASSERT_TRUE(writer.WriteHeader(header));
    // Read while the writer is still open. Without a flush after each line, the text could still
    // sit in a buffer and the file look empty.
    EXPECT_EQ(Lines(ReadFile(path)).size(), 1u);
    EXPECT_EQ(ReadFile(path).back(), '\n');
    ASSERT_TRUE(writer.WriteRoundEnd(0, 5, std::nullopt));
    EXPECT_EQ(Lines(ReadFile(path)).back(), R"({"type":"roundEnd","round":0,"ticks":5,"winner":null})");
}

TEST_F(ReplayTest, WriterReportsFailuresInsteadOfThrowing) {
    Arena::ReplayWriter writer;
    EXPECT_FALSE(writer.WriteRoundEnd(0, 1, 1)) << "not open";
    // Turns the path of the replay into a directory, so that opening it as a file has to fail.
    std::filesystem::create_directories(m_dir / "replay.jsonl" / "inside");
    EXPECT_FALSE(writer.Open(TestSupport::FolderAt(m_dir), "replay.jsonl"));
    EXPECT_NE(writer.Error().find("cannot write " + (m_dir / "replay.jsonl").string() + ": Is a directory"),
              std::string::npos)
        << writer.Error();

    // The same writer is used again, which shows that a failed Open does not spoil a later one.
    ASSERT_TRUE(writer.Open(TestSupport::FolderAt(m_dir), "chat.jsonl"));
    // The smallest board, with one tile and no players. No header or round start is written first,
    // so the tick is the first line of the file.
    Arena::GameState state;
    state.width = 1;
    state.height = 1;
    state.tiles = ".";
    EXPECT_TRUE(writer.WriteTick(state, {}, {{1, std::string("bad \xff\xfe bytes")}}));
    writer.Close();
    nlohmann::json line = nlohmann::json::parse(Lines(ReadFile(m_dir / "chat.jsonl")).front());
    // Neither byte is valid UTF-8, and JSON text has to be. Each is replaced by U+FFFD, whose
    // UTF-8 form is the three bytes EF BF BD, so two bad bytes become two such marks.
    EXPECT_EQ(line["chat"][0]["text"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

// Replaces the letter of the first accepted move of round 0.
struct ChangedAction {
    std::string text;
    // Stays 0, with an empty text, when no move was found. Ticks count from 1, so 0 cannot be
    // mistaken for one.
    int tick = 0;
};

// Takes a plain function pointer, to which lambdas without captures convert. It walks the lines
// after the header, stops at the first round end and edits only a copy, so the caller can use the
// same lines for several changes.
ChangedAction ChangeFirstMove(const std::vector<std::string>& lines, char (*change)(char)) {
    ChangedAction changed;
    std::vector<std::string> edited = lines;
    int tick = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(lines[i]);
        if (line.contains("type") && line["type"] == "roundEnd") {
            break;
        }
        if (line.contains("type")) {
            continue;
        }
        // Counted before looking for actions, because a tick in which nobody acted is a tick too.
        // Counting only lines with actions would name too early a tick.
        ++tick;
        if (!line.contains("actions")) {
            continue;
        }
        std::string letters = line["actions"];
        // Capital letters are accepted actions and small ones refused, so the search passes over
        // refused moves as well as bombs. In "-uR" it finds index 2, the move of player 3.
        const std::size_t move = letters.find_first_of("UDLR");
        if (move != std::string::npos) {
            letters[move] = change(letters[move]);
            line["actions"] = letters;
            edited[i] = line.dump();
            changed.text = Join(edited);
            changed.tick = tick;
            return changed;
        }
    }
    return changed;
}

TEST_F(ReplayTest, OneChangedActionIsReportedAtItsTick) {
    struct Case {
        const char* name;
        char (*change)(char);
        const char* field;
    };
    // Dropping or turning a move leaves the player on another tile, so the players differ. Marking
    // it refused turns 'U' into 'u': the move is still tried and accepted when the tick is played
    // again, so the board agrees and only the recorded actions do not.
    const std::vector<Case> cases = {
        {"dropped", [](char) { return '-'; }, "players"},
        {"turned around",
         [](char letter) { return letter == 'U'   ? 'D'
                                  : letter == 'D' ? 'U'
                                  : letter == 'L' ? 'R'
                                                  : 'L'; }, "players"},
        {"marked refused", [](char letter) { return static_cast<char>(letter - 'A' + 'a'); }, "actions"},
    };
    const std::vector<std::string> lines = Lines(ReadFile(Record()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangedAction changed = ChangeFirstMove(lines, c.change);
        // Without a move the text would be empty and the check would report a truncated file,
        // which says nothing about changed actions.
        ASSERT_GT(changed.tick, 0);
        ReplayCheckResult result = Check(changed.text);
        EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
        EXPECT_EQ(result.ExitCode(), 1);
        EXPECT_EQ(result.round, 0);
        EXPECT_EQ(result.tick, changed.tick);
        EXPECT_EQ(
            result.message.rfind("replay differs at round 0 tick " + std::to_string(changed.tick) + ": " + c.field, 0),
            0u)
            << result.message;
    }
}

struct Tamper {
    const char* name;
    const char* type;  // the first line of this type is edited
    const char* field;
    // Replaces the field, or adds it where the line has none.
    nlohmann::json value;
    const char* message;  // the start of the expected report
};

// googletest finds this by its name and argument type, and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Tamper& c, std::ostream* out) {
    *out << c.name;
}

// Adds the parameter to the recording fixture, so each case edits its own copy of the same match.
class ReplayTamperTest : public ReplayTest, public testing::WithParamInterface<Tamper> {};

TEST_P(ReplayTamperTest, ReportsTheFirstDifference) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    for (std::string& text : lines) {
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(text);
        if (TypeOf(line) == GetParam().type) {
            // Assigning through the key creates it if it is missing, which is how a tick line gets
            // a bombs field. Only the first line of a type is edited, so every tick case is
            // expected at round 0 tick 1.
            line[GetParam().field] = GetParam().value;
            text = line.dump();
            break;
        }
    }
    ReplayCheckResult result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_EQ(result.message.rfind(GetParam().message, 0), 0u) << result.message;
}

// An edited round seed shows up as a map difference, because the check generates the map from that
// seed. The tile case opens the wall at 0,0. Player 1 wins all three rounds, so 3 is a wrong
// winner. The two round end cases stop before the tick number, which depends on how long the round
// lasted. The lambda turns the names into parts of test names, so they have to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReplayTamperTest,
    testing::Values(
        Tamper{"RoundMap", "round", "map", nlohmann::json::array({"+"}), "replay differs at round 0 start: map"},
        Tamper{"RoundSeed", "round", "seed", 78, "replay differs at round 0 start: map row"},
        Tamper{"SpawnPositions", "round", "players",
               nlohmann::json::parse(R"([{"id":1,"x":13,"y":1,"alive":true},{"id":2,"x":1,"y":1,"alive":true},)"
                                     R"({"id":3,"x":1,"y":11,"alive":true},{"id":4,"x":13,"y":11,"alive":true}])"),
               "replay differs at round 0 start: players"},
        Tamper{"Blasts", "tick", "blasts", nlohmann::json::parse("[[0,0]]"),
               "replay differs at round 0 tick 1: blasts"},
        Tamper{"Bombs", "tick", "bombs", nlohmann::json::parse(R"([{"x":1,"y":1,"timer":3,"owner":1}])"),
               "replay differs at round 0 tick 1: bombs"},
        Tamper{"Deaths", "tick", "deaths", nlohmann::json::parse(R"([{"id":2,"by":1}])"),
               "replay differs at round 0 tick 1: deaths"},
        Tamper{"Moved", "tick", "moved", nlohmann::json::parse("[[2,5,5]]"),
               "replay differs at round 0 tick 1: players"},
        Tamper{"Tiles", "tick", "tiles", nlohmann::json::parse(R"([[0,0,"."]])"),
               "replay differs at round 0 tick 1: map row 0"},
        Tamper{"RoundEndTicks", "roundEnd", "ticks", 9999, "replay differs at round 0 tick"},
        Tamper{"Winner", "roundEnd", "winner", 3, "replay differs at round 0 tick"}),
    [](const testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

// Edits outside the ticks: the end line's results are counted again from the
// ticks, and the header is checked against what the rounds vouch for.
TEST_F(ReplayTest, EditedResultsAndHeadersAreReportedWhereTheyAre) {
    struct Case {
        const char* type;     // the first line of this type is edited
        const char* pointer;  // where in it
        nlohmann::json value;
        Status status;
        const char* message;  // the start of the expected report
    };
    // The paths count players from 0 and the messages by id, so /players/0 is player 1. Player 1
    // won each of the 3 rounds, hence "the ticks give 3". A header seed of 78 clashes with the 77
    // in the round line, as round 0 uses the match seed unchanged. The width of 2 is the one
    // INVALID case: such a header gives no board to play on, so there is nothing to compare.
    const std::vector<Case> cases = {
        {"end", "/results/players/0/wins", 99, Status::DIFFERS,
         "replay differs at the end line's results: player 1 wins 99, the ticks give 3"},
        {"end", "/results/players/1/deathsByOwnBomb", 0, Status::DIFFERS,
         "replay differs at the end line's results: player 2 deathsByOwnBomb 0"},
        {"end", "/results/players/3/ticksWithoutAction", 0, Status::DIFFERS,
         "replay differs at the end line's results: player 4 ticksWithoutAction 0"},
        {"end", "/results/roundsPlayed", 2, Status::DIFFERS,
         "replay differs at the end line's results: roundsPlayed 2, the ticks give 3"},
        {"end", "/results/players/0/winRate", 0.5, Status::DIFFERS,
         "replay differs at the end line's results: player 1 winRate"},
        {"end", "/results/players", nlohmann::json::array(), Status::DIFFERS,
         "replay differs at the end line's results: the results do not list the header's 4 players"},
        {"header", "/seed", 78, Status::DIFFERS,
         "replay differs at line 1 (the header): seed 78 gives round 0 the map seed 78, the round line has 77"},
        {"header", "/players/1/name", "champion", Status::DIFFERS,
         "replay differs at line 1 (the header): player 2's name is \"champion\", the end line's results say "
         "\"random\""},
        {"header", "/rules/width", 2, Status::INVALID, "replay line 1: header map settings"},
    };
    const std::vector<std::string> lines = Lines(ReadFile(Record()));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pointer);
        std::vector<std::string> edited = lines;
        for (std::string& text : edited) {
            nlohmann::ordered_json line = nlohmann::ordered_json::parse(text);
            if (TypeOf(line) == test.type) {
                // The JSON pointer reaches a nested value directly, and ordered_json leaves the
                // other keys where they were.
                line[nlohmann::ordered_json::json_pointer(test.pointer)] = test.value;
                text = line.dump();
                break;
            }
        }
        const ReplayCheckResult result = Check(Join(edited));
        EXPECT_EQ(result.status, test.status) << result.message;
        // Differing and invalid replays share exit code 1, so only the status tells them apart.
        EXPECT_EQ(result.ExitCode(), 1);
        EXPECT_EQ(result.message.rfind(test.message, 0), 0u) << result.message;
    }
}

TEST_F(ReplayTest, ARoundThatGoesOnAfterItsEndDiffers) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    std::size_t roundEnd = 0;
    while (TypeOf(nlohmann::json::parse(lines[roundEnd])) != "roundEnd") {
        ++roundEnd;
    }
    // Puts a second copy of the round's last tick in front of its end line, so a tick arrives
    // after the rules have ended the round.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(roundEnd), lines[roundEnd - 1]);
    ReplayCheckResult result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_NE(result.message.find("the round was over"), std::string::npos) << result.message;

    // Removes both the last tick and its copy. If the end line was at index 50, the insert moved
    // it to 51, and erasing 49 up to but not including 51 puts it right behind the last but one
    // tick. The round now ends one tick early.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(roundEnd) - 1,
                lines.begin() + static_cast<std::ptrdiff_t>(roundEnd) + 1);
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_NE(result.message.find("the round ends here, but the rules go on"), std::string::npos) << result.message;
}

TEST_F(ReplayTest, ATruncatedFileIsReportedAsTruncated) {
    std::string text = ReadFile(Record());
    std::vector<std::string> lines = Lines(text);

    std::string cutInALine = text.substr(0, text.size() / 2);
    // A cut right after a line feed would leave a whole last line, and the report would not call
    // it cut off. Dropping two characters removes the feed and the closing brace, so the line is
    // broken again.
    if (cutInALine.back() == '\n') {
        cutInALine.resize(cutInALine.size() - 2);  // the line's last character goes with its line feed
    }
    ReplayCheckResult result = Check(cutInALine);
    EXPECT_EQ(result.status, Status::TRUNCATED) << result.message;
    EXPECT_EQ(result.ExitCode(), 1);
    EXPECT_EQ(result.message.rfind("replay is truncated after round", 0), 0u) << result.message;
    EXPECT_NE(result.message.find("is cut off"), std::string::npos) << result.message;

    // Only the end line goes, so all three rounds are complete and the file is still called
    // truncated.
    lines.pop_back();
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::TRUNCATED) << result.message;
    EXPECT_EQ(result.message, "replay is truncated after 3 rounds");

    // Leaves the header, the round line and three ticks, which is why the report names tick 3.
    lines.resize(5);
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::TRUNCATED) << result.message;
    EXPECT_EQ(result.message, "replay is truncated after round 0 tick 3");

    EXPECT_EQ(Check("").status, Status::TRUNCATED);
    EXPECT_EQ(Check(lines[0] + "\n").status, Status::TRUNCATED);
}

TEST_F(ReplayTest, GarbledOrMisplacedLinesAreReportedNotTrusted) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    auto with = [&](std::size_t index, const std::string& replacement) {
        std::vector<std::string> edited = lines;
        edited[index] = replacement;
        return Check(Join(edited));
    };
    struct Case {
        std::size_t line;
        std::string text;
        std::string message;
    };
    // Each text breaks one rule: five letters for four players, x 15 on a board whose columns end
    // at 14, or 1e300, which is valid JSON but no usable whole number. Broken JSON here is
    // invalid, not truncated, because more lines follow it.
    for (const Case& c : std::vector<Case>{
             {4, "{not json", "replay line 5 is not a JSON object"},
             {4, "[1,2]", "replay line 5 is not a JSON object"},
             {4, "", "replay line 5 is not a JSON object"},
             {0, lines[1], "replay line 1: the first line is not the header"},
             {4, R"({"type":"tick","round":0,"tick":4})",
              "replay line 5: a tick line with a type in a version 3 replay"},
             {4, R"({"type":"mystery"})", "replay line 5: unknown line type \"mystery\""},
             {4, R"({"actions":"UDLRU"})", "replay line 5: actions \"UDLRU\" name more players"},
             {4, R"({"actions":"UJ"})", "replay line 5: unknown action letter in \"UJ\""},
             {4, R"({"moved":[[9,1,1]]})", "replay line 5: no player has id 9"},
             {4, R"({"moved":[[1,1]]})", "replay line 5: expected a list of 3 values"},
             {4, R"({"tiles":[[15,0,"."]]})", "replay line 5: tile entry [15,0,\".\"] is not a tile"},
             {4, R"({"tiles":[[1,1,"x"]]})", "replay line 5: tile entry [1,1,\"x\"] is not a tile"},
             {4, R"({"blasts":[[1e300,0]]})", "replay line 5: expected a whole number, found 1e+300"},
             {4, R"({"deaths":[{"id":0,"by":null}]})", "replay line 5: no player has id 0"},
             {4, R"({"tick":3})", "replay line 5: unknown field \"tick\" in a tick line"},
             {1, R"({"type":"round","round":1,"seed":1,"map":[],"players":[]})",
              "replay line 2: expected round 0, found round 1"},
             {4, R"({"type":"tick","round":"zero","tick":4})", "replay line 5: "},
         }) {
        ReplayCheckResult result = with(c.line, c.text);
        EXPECT_EQ(result.status, Status::INVALID) << c.text << ": " << result.message;
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
        EXPECT_EQ(result.ExitCode(), 1);
    }

    std::vector<std::string> header = lines;
    // Each of the three edits starts again from the recorded header, so only one value is wrong at
    // a time.
    nlohmann::ordered_json bad = nlohmann::ordered_json::parse(lines[0]);
    bad["rules"]["bombTimer"] = 0;
    header[0] = bad.dump();
    EXPECT_EQ(Check(Join(header)).message, "replay line 1: header rules: bomb timer must be at least 1, got 0");
    bad = nlohmann::ordered_json::parse(lines[0]);
    bad["rules"]["width"] = 100000;
    header[0] = bad.dump();
    EXPECT_EQ(Check(Join(header)).status, Status::INVALID);
    bad = nlohmann::ordered_json::parse(lines[0]);
    bad["version"] = 4;
    header[0] = bad.dump();
    EXPECT_EQ(Check(Join(header)).message, "replay line 1: unsupported replay version 4");

    std::vector<std::string> afterEnd = lines;
    afterEnd.push_back(lines.back());
    // The added line is the last one, so the size of the list is also its number counted from 1.
    EXPECT_EQ(Check(Join(afterEnd)).message,
              "replay line " + std::to_string(afterEnd.size()) + ": a line follows the end line");

    // A file that cannot be opened gives a status and a message like any other bad input, not an
    // exception.
    ReplayCheckResult missing = Arena::CheckReplayFile(m_dir / "nothing.jsonl");
    EXPECT_EQ(missing.status, Status::INVALID);
    EXPECT_EQ(missing.message.rfind("cannot read ", 0), 0u) << missing.message;
}

// Replays of the first version, with the whole map in every tick, still check.
TEST_F(ReplayTest, AFirstVersionReplayStillChecks) {
    const std::string text = CorpusReplay("two-rounds-7x7.jsonl", 1);
    std::vector<std::string> lines = Lines(text);
    ReplayCheckResult result = Check(text);
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;

    // The first action that moved its player, taken out.
    int changedTick = 0;
    // Starts at 2 so that the line before is at least the round line, which lists the players'
    // starting places.
    for (std::size_t i = 2; i < lines.size() && changedTick == 0; ++i) {
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(lines[i]);
        const nlohmann::json previous = nlohmann::json::parse(lines[i - 1]);
        // Every tick line of this version lists all players, so two neighbouring lines show who
        // moved. Other lines, and ticks whose previous line has no players, cannot be compared.
        if (line["type"] != "tick" || !previous.contains("players")) {
            continue;
        }
        for (std::size_t a = 0; a < line["actions"].size(); ++a) {
            const std::size_t index = line["actions"][a]["id"].get<std::size_t>() - 1;
            // A bomb does not move its player, and a refused move leaves the player's entry as it
            // was. Taking out either might not change the players, so the search goes on to an
            // action whose player did change.
            if (line["actions"][a]["action"] != "BOMB" && previous["players"][index] != line["players"][index]) {
                // The loop is left straight after the erase, since the indexes behind it have
                // shifted.
                line["actions"].erase(a);
                lines[i] = line.dump();
                changedTick = line["tick"].get<int>();
                break;
            }
        }
    }
    ASSERT_GT(changedTick, 0);
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_EQ(result.tick, changedTick);
    EXPECT_NE(result.message.find(": players"), std::string::npos) << result.message;

    EXPECT_EQ(Check(text.substr(0, text.size() / 2)).status, Status::TRUNCATED);
}

// A match played by an arena that applied actions in id order, recorded as
// version 2: it checks under that rule, and the same lines claimed for the
// simultaneous rule differ where a lower id took a tile first.
TEST_F(ReplayTest, ReplaysCheckUnderTheRuleTheirVersionNames) {
    const std::string text = CorpusReplay("id-order-two-rounds-7x7.jsonl", 2);
    std::vector<std::string> lines = Lines(text);
    ReplayCheckResult result = Check(text);
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;

    nlohmann::ordered_json header = nlohmann::ordered_json::parse(lines[0]);
    // The version alone picks the order in which actions are applied: 2 by id, 3 all at once.
    // Nothing else in the file changes, so the difference reported below comes from that rule.
    header["version"] = 3;
    lines[0] = header.dump();
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_EQ(result.message.rfind("replay differs at round 0 tick 4: players", 0), 0u) << result.message;
}

TEST_F(ReplayTest, TheWriterNamesTheRuleAMatchWasPlayedUnder) {
    // HeaderJson is called without a writer or a file. The version follows from the action order
    // in the rules, not from a field a caller could set to something else.
    for (const auto& [order, version] :
         {std::pair{Arena::ActionOrder::SIMULTANEOUS, 3}, std::pair{Arena::ActionOrder::BY_ID, 2}}) {
        Arena::ReplayHeader header;
        header.rules.actionOrder = order;
        header.players = {{1, "a", "idle"}, {2, "b", "idle"}};
        EXPECT_EQ(Arena::ReplayWriter::HeaderJson(header)["version"], version);
    }
}

// Whatever bytes a replay holds, the check answers and never crashes.
TEST_F(ReplayTest, SurvivesRandomDamage) {
    // One round keeps the text short for a hundred checks. It is kept apart from the three-round
    // match because the number of rounds is part of the key.
    const std::string text = ReadFile(Record(std::nullopt, 1));
    // A fixed seed gives the same damage in every run, so a failure can be repeated. The standard
    // fixes the numbers of this generator, while those of its distributions may differ between
    // libraries, and plain remainders avoid them.
    std::mt19937_64 random(5);
    for (int trial = 0; trial < 100; ++trial) {
        std::string damaged = text;
        // One to eight hits: trial 0 has one, trial 7 has eight and trial 8 has one again.
        for (int hit = 0; hit < 1 + trial % 8; ++hit) {
            // Eight hits take out at most 8 * 16 = 128 characters, fewer than the header line
            // alone has, so the text never becomes empty and the remainder is always defined.
            std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0:
                    damaged[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    // erase stops at the end of the text when fewer characters are left than asked
                    // for.
                    damaged.erase(at, 1 + random() % 16);
                    break;
                default:
                    // The twelve characters shape JSON, numbers and lines, so the result is often
                    // almost valid and gets further into the reader than random bytes would. The
                    // remainder stays below 12 and so never picks the terminating zero.
                    damaged.insert(at, 1, "{}[],:\"0-9e\n"[random() % 12]);
                    break;
            }
        }
        ReplayCheckResult result = Check(damaged);
        // No particular status is expected, because a hit may even write the byte that was already
        // there. The test asks only that the check returns and has something to say.
        EXPECT_FALSE(result.message.empty());
    }
}

}  // namespace
