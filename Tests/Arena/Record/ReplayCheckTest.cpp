#include "Players/BuiltinPlayer.h"
#include "Engine/GameEngine.h"
#include "Engine/MapFile.h"
#include "Engine/MapGenerator.h"
#include "Record/ReplayCheck.h"
#include "Record/ReplayWriter.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Arena::Action;
using Arena::ReplayCheckResult;
using Status = Arena::ReplayCheckResult::Status;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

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
        static std::map<std::pair<std::optional<std::string>, int>, std::string> recorded;
        std::filesystem::path path = m_dir / "replay.jsonl";
        auto key = std::make_pair(mapText, rounds);
        if (recorded.count(key) == 0) {
            RecordInto(path, mapText, rounds);
            recorded[key] = ReadFile(path);
        } else {
            std::ofstream(path, std::ios::binary) << recorded[key];
        }
        return path;
    }

    void RecordInto(const std::filesystem::path& path, std::optional<std::string> mapText, int rounds) {
        Arena::ReplayHeader header;
        header.seed = 77;
        header.rounds = rounds;
        header.mapFile = mapText;
        const std::vector<std::string> specs = {"simple", "random", "random", "random"};
        for (std::size_t i = 0; i < specs.size(); ++i) {
            header.players.push_back({static_cast<int>(i) + 1, specs[i], specs[i]});
        }
        std::optional<Arena::MapLayout> drawn;
        if (mapText) {
            std::string error;
            drawn.emplace();
            EXPECT_TRUE(Arena::ParseMapText(*mapText, *drawn, error, 4)) << error;
        }
        Arena::GameEngine engine(header.rules);
        std::vector<std::unique_ptr<Arena::BuiltinPlayer>> players;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            players.push_back(Arena::MakeBuiltinPlayer(specs[i], header.rules, header.seed, static_cast<int>(i) + 1));
        }
        Arena::ReplayWriter writer;
        EXPECT_TRUE(writer.Open(path)) << writer.Error();
        EXPECT_TRUE(writer.WriteHeader(header));
        for (int round = 0; round < rounds; ++round) {
            std::uint64_t seed = Arena::RoundSeed(header.seed, round);
            Arena::MapLayout map = drawn ? *drawn : Arena::GenerateMap(15, 13, 0.6, seed);
            Arena::GameState state = engine.StartRound(map, round, {true, true, true, true});
            writer.WriteRoundStart(seed, state);
            Arena::TickEvents events;
            do {
                Arena::TickInput input;
                for (std::size_t i = 0; i < players.size(); ++i) {
                    input.actions.push_back(state.players[i].alive ? players[i]->Decide(Arena::MakePlayerView(
                                                                         state, static_cast<int>(i) + 1))
                                                                   : Action::NONE);
                }
                if (round == 1 && state.tick == 3) {
                    input.leaving = {3};
                }
                std::vector<Arena::ChatLine> chat;
                if (state.tick % 10 == 0) {
                    chat.push_back({1, "tick " + std::to_string(state.tick)});
                }
                events = engine.Step(state, input);
                EXPECT_TRUE(writer.WriteTick(state, events, chat));
            } while (!events.roundOver);
            writer.WriteRoundEnd(round, state.tick, events.winner);
            for (auto& player : players) {
                player->OnRoundEnd();
            }
        }
        EXPECT_TRUE(writer.WriteEnd(nlohmann::json{{"rounds", rounds}}));
        writer.Close();
    }

    TempDirectory m_temporary;
    const std::filesystem::path m_dir = m_temporary.Path();
};

TEST_F(ReplayTest, ARecordedMatchMatches) {
    ReplayCheckResult result = Arena::CheckReplayFile(Record());
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;
    EXPECT_EQ(result.ExitCode(), 0);
    EXPECT_EQ(result.message.rfind("replay matches: 3 rounds, ", 0), 0u) << result.message;
}

TEST_F(ReplayTest, AMatchOnADrawnMapMatches) {
    std::string map = "+++++++++\n+1.#.#.2+\n+.+.+.+.+\n+#.#.#.#+\n+.+.+.+.+\n+3.#.#.4+\n+++++++++";
    ReplayCheckResult result = Arena::CheckReplayFile(Record(map));
    EXPECT_EQ(result.status, Status::MATCHES) << result.message;
    nlohmann::json header = nlohmann::json::parse(Lines(ReadFile(m_dir / "replay.jsonl")).front());
    EXPECT_EQ(header["rules"]["mapFile"], map);
}

TEST_F(ReplayTest, LinesFollowTheDocumentedLayout) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind(R"({"type":"header","version":1,"seed":77,"rules":{"width":15,"height":13,)"
                             R"("blocks":0.6,"mapFile":null,"bombTimer":8,"blast":2,"maxBombs":1,"maxTicks":600,)"
                             R"("tickMs":100,"rounds":3},"players":[{"id":1,"name":"simple","spec":"simple"},)",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(R"({"type":"round","round":0,"seed":77,"map":["+++++++++++++++",)", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(R"("players":[{"id":1,"x":1,"y":1,"alive":true},{"id":2,"x":13,"y":1,"alive":true},)"),
              std::string::npos);
    EXPECT_EQ(lines[2].rfind(R"({"type":"tick","round":0,"tick":1,"actions":[)", 0), 0u) << lines[2];
    nlohmann::json tick = nlohmann::json::parse(lines[2]);
    std::vector<std::string> keys;
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(lines[2]);
    for (auto item = ordered.begin(); item != ordered.end(); ++item) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "round", "tick", "actions", "chat", "map", "players", "bombs",
                                              "blasts", "deaths"}));
    EXPECT_EQ(tick["map"].size(), 13u);

    bool sawBomb = false;
    bool sawLeaving = false;
    bool sawKill = false;
    for (const std::string& text : lines) {
        nlohmann::json line = nlohmann::json::parse(text);
        if (line["type"] != "tick") {
            continue;
        }
        for (const auto& bomb : line["bombs"]) {
            sawBomb |= bomb["timer"] == 8 && bomb.contains("owner");
        }
        for (const auto& death : line["deaths"]) {
            sawLeaving |= death["id"] == 3 && death["by"].is_null() && line["round"] == 1 && line["tick"] == 4;
            sawKill |= death["by"].is_number();
        }
    }
    EXPECT_TRUE(sawBomb) << "a fresh bomb shows its full timer";
    EXPECT_TRUE(sawLeaving) << "a player that left dies killed by no one";
    EXPECT_TRUE(sawKill);
    EXPECT_EQ(nlohmann::json::parse(lines.back()), (nlohmann::json{{"type", "end"}, {"results", {{"rounds", 3}}}}));
    EXPECT_EQ(nlohmann::json::parse(lines[lines.size() - 2])["type"], "roundEnd");
}

TEST_F(ReplayTest, EachLineIsOnDiskAsSoonAsItIsWritten) {
    Arena::ReplayWriter writer;
    std::filesystem::path path = m_dir / "live.jsonl";
    ASSERT_TRUE(writer.Open(path));
    Arena::ReplayHeader header;
    header.players = {{1, "a", "idle"}, {2, "b", "idle"}};
    ASSERT_TRUE(writer.WriteHeader(header));
    EXPECT_EQ(Lines(ReadFile(path)).size(), 1u);
    EXPECT_EQ(ReadFile(path).back(), '\n');
    ASSERT_TRUE(writer.WriteRoundEnd(0, 5, std::nullopt));
    EXPECT_EQ(Lines(ReadFile(path)).back(), R"({"type":"roundEnd","round":0,"ticks":5,"winner":null})");
}

TEST_F(ReplayTest, WriterReportsFailuresInsteadOfThrowing) {
    Arena::ReplayWriter writer;
    EXPECT_FALSE(writer.WriteRoundEnd(0, 1, 1)) << "not open";
    EXPECT_FALSE(writer.Open(m_dir / "missing-dir" / "replay.jsonl"));
    EXPECT_NE(writer.Error().find("cannot create"), std::string::npos) << writer.Error();

    ASSERT_TRUE(writer.Open(m_dir / "chat.jsonl"));
    Arena::GameState state;
    state.width = 1;
    state.height = 1;
    state.tiles = ".";
    EXPECT_TRUE(writer.WriteTick(state, {}, {{1, std::string("bad \xff\xfe bytes")}}));
    writer.Close();
    nlohmann::json line = nlohmann::json::parse(Lines(ReadFile(m_dir / "chat.jsonl")).front());
    EXPECT_EQ(line["chat"][0]["text"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

// Replaces the first valid move of round 0 with no action at all.
struct ChangedAction {
    std::string text;
    int tick = 0;
};

ChangedAction DropFirstMove(const std::vector<std::string>& lines) {
    ChangedAction changed;
    std::vector<std::string> edited = lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(lines[i]);
        nlohmann::ordered_json previous = nlohmann::ordered_json::parse(lines[i - 1]);
        if (line["type"] != "tick" || line["round"] != 0) {
            continue;
        }
        for (std::size_t a = 0; a < line["actions"].size(); ++a) {
            const auto& action = line["actions"][a];
            std::size_t index = action["id"].get<std::size_t>() - 1;
            if (action["action"] != "BOMB" && previous["players"][index] != line["players"][index]) {
                line["actions"].erase(a);
                edited[i] = line.dump();
                changed.text = Join(edited);
                changed.tick = line["tick"].get<int>();
                return changed;
            }
        }
    }
    return changed;
}

TEST_F(ReplayTest, OneChangedActionIsReportedAtItsTick) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    ChangedAction changed = DropFirstMove(lines);
    ASSERT_GT(changed.tick, 0);
    ReplayCheckResult result = Check(changed.text);
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_EQ(result.ExitCode(), 1);
    EXPECT_EQ(result.round, 0);
    EXPECT_EQ(result.tick, changed.tick);
    EXPECT_EQ(result.message.rfind("replay differs at round 0 tick " + std::to_string(changed.tick) + ": players", 0),
              0u)
        << result.message;
}

struct Tamper {
    const char* name;
    const char* type;  // the first line of this type is edited
    const char* field;
    nlohmann::json value;
    const char* message;  // the start of the expected report
};

void PrintTo(const Tamper& c, std::ostream* out) {
    *out << c.name;
}

class ReplayTamperTest : public ReplayTest, public testing::WithParamInterface<Tamper> {};

TEST_P(ReplayTamperTest, ReportsTheFirstDifference) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    for (std::string& text : lines) {
        nlohmann::ordered_json line = nlohmann::ordered_json::parse(text);
        if (line["type"] == GetParam().type) {
            line[GetParam().field] = GetParam().value;
            text = line.dump();
            break;
        }
    }
    ReplayCheckResult result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_EQ(result.message.rfind(GetParam().message, 0), 0u) << result.message;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReplayTamperTest,
    testing::Values(
        Tamper{"RoundMap", "round", "map", nlohmann::json::array({"+"}), "replay differs at round 0 start: map"},
        Tamper{"RoundSeed", "round", "seed", 78, "replay differs at round 0 start: map row"},
        Tamper{"SpawnPositions", "round", "players",
               nlohmann::json::parse(R"([{"id":1,"x":13,"y":1,"alive":true},{"id":2,"x":1,"y":1,"alive":true},)"
                                     R"({"id":3,"x":1,"y":11,"alive":true},{"id":4,"x":13,"y":11,"alive":true}])"),
               "replay differs at round 0 start: players"},
        Tamper{"Blasts", "tick", "blasts", nlohmann::json::parse("[[1,1]]"),
               "replay differs at round 0 tick 1: blasts"},
        Tamper{"Bombs", "tick", "bombs", nlohmann::json::parse(R"([{"x":1,"y":1,"timer":3,"owner":1}])"),
               "replay differs at round 0 tick 1: bombs"},
        Tamper{"Deaths", "tick", "deaths", nlohmann::json::parse(R"([{"id":2,"by":1}])"),
               "replay differs at round 0 tick 1: deaths"},
        Tamper{"RoundEndTicks", "roundEnd", "ticks", 9999, "replay differs at round 0 tick"},
        Tamper{"Winner", "roundEnd", "winner", 3, "replay differs at round 0 tick"}),
    [](const testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, ARoundThatGoesOnAfterItsEndDiffers) {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    std::size_t roundEnd = 0;
    while (nlohmann::json::parse(lines[roundEnd])["type"] != "roundEnd") {
        ++roundEnd;
    }
    nlohmann::ordered_json extra = nlohmann::ordered_json::parse(lines[roundEnd - 1]);
    extra["tick"] = extra["tick"].get<int>() + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(roundEnd), extra.dump());
    ReplayCheckResult result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::DIFFERS) << result.message;
    EXPECT_NE(result.message.find("the round was over"), std::string::npos) << result.message;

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
    ASSERT_NE(cutInALine.back(), '\n');
    ReplayCheckResult result = Check(cutInALine);
    EXPECT_EQ(result.status, Status::TRUNCATED) << result.message;
    EXPECT_EQ(result.ExitCode(), 1);
    EXPECT_EQ(result.message.rfind("replay is truncated after round", 0), 0u) << result.message;
    EXPECT_NE(result.message.find("is cut off"), std::string::npos) << result.message;

    lines.pop_back();
    result = Check(Join(lines));
    EXPECT_EQ(result.status, Status::TRUNCATED) << result.message;
    EXPECT_EQ(result.message, "replay is truncated after 3 rounds");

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
    for (const Case& c : std::vector<Case>{
             {4, "{not json", "replay line 5 is not a JSON object"},
             {4, "[1,2]", "replay line 5 is not a JSON object"},
             {4, "", "replay line 5 is not a JSON object"},
             {0, lines[1], "replay line 1: the first line is not the header"},
             {4, R"({"type":"tick","round":0,"tick":4})", "replay line 5: "},
             {4, R"({"type":"mystery"})", "replay line 5: unknown line type \"mystery\""},
             {4, R"({"type":"tick","round":0,"tick":9,"actions":[],"deaths":[]})",
              "replay line 5: round 0 tick 2 is followed by tick 9"},
             {4, R"({"type":"tick","round":0,"tick":3,"actions":[{"id":7,"action":"UP"}],"deaths":[]})",
              "replay line 5: unknown action entry"},
             {4, R"({"type":"tick","round":0,"tick":3,"actions":[{"id":1,"action":"JUMP"}],"deaths":[]})",
              "replay line 5: unknown action entry"},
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
    nlohmann::ordered_json bad = nlohmann::ordered_json::parse(lines[0]);
    bad["rules"]["bombTimer"] = 0;
    header[0] = bad.dump();
    EXPECT_EQ(Check(Join(header)).message, "replay line 1: header rules: bomb timer must be at least 1, got 0");
    bad = nlohmann::ordered_json::parse(lines[0]);
    bad["rules"]["width"] = 100000;
    header[0] = bad.dump();
    EXPECT_EQ(Check(Join(header)).status, Status::INVALID);

    std::vector<std::string> afterEnd = lines;
    afterEnd.push_back(lines.back());
    EXPECT_EQ(Check(Join(afterEnd)).message,
              "replay line " + std::to_string(afterEnd.size()) + ": a line follows the end line");

    ReplayCheckResult missing = Arena::CheckReplayFile(m_dir / "nothing.jsonl");
    EXPECT_EQ(missing.status, Status::INVALID);
    EXPECT_EQ(missing.message.rfind("cannot read ", 0), 0u) << missing.message;
}

// Whatever bytes a replay holds, the check answers and never crashes.
TEST_F(ReplayTest, SurvivesRandomDamage) {
    const std::string text = ReadFile(Record(std::nullopt, 1));
    std::mt19937_64 random(5);
    for (int trial = 0; trial < 100; ++trial) {
        std::string damaged = text;
        for (int hit = 0; hit < 1 + trial % 8; ++hit) {
            std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0:
                    damaged[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    damaged.erase(at, 1 + random() % 16);
                    break;
                default:
                    damaged.insert(at, 1, "{}[],:\"0-9e\n"[random() % 12]);
                    break;
            }
        }
        ReplayCheckResult result = Check(damaged);
        EXPECT_FALSE(result.message.empty());
    }
}

}  // namespace
