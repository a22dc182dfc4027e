// The protocol as a bot meets it: a real arena, a remote client on a loopback
// socket, and a drawn map so every byte of a message is known in advance.

#include <gtest/gtest.h>

#include <thread>

#include "Arena/ArenaProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace ArenaTest;

// Player 1 starts at (1, 1), player 2 at (5, 1).
constexpr const char* kMap =
    "+++++++\n"
    "+1...2+\n"
    "+.+#+.+\n"
    "+.....+\n"
    "+++++++\n";

/// The message player 1 gets while player 2 stands on its spawn.
std::string Message(int x, int y, const std::string& bombs) {
    return "HEIGHT 5\nWIDTH 7\nX " + std::to_string(x) + "\nY " + std::to_string(y) +
           "\nPLAYERS\n2 5,1\nENDPLAYERS\nBOMBS\n" + bombs +
           "ENDBOMBS\nMAP\n+++++++\n+.....+\n+.+#+.+\n+.....+\n+++++++\nENDMAP\n";
}

/// An arena with one remote player (id 1) against an idle built-in (id 2) on
/// the drawn map. Ticks are long but end as soon as the client acts, so the
/// client is never late.
class RemoteMatch : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& extra, const std::string& tickMs = "5000", const std::string& map = kMap,
               const std::vector<std::string>& others = {"idle"}) {
        WriteFile(m_directory.Path() / "map.txt", map);
        std::vector<std::string> arguments = {"--bot", "remote",    "--map-file", "map.txt", "--port",
                                              "0",     "--tick-ms", tickMs,       "--seed",  "1",
                                              "--out", "out",       "--no-watch"};
        for (const std::string& other : others) {
            arguments.insert(arguments.end(), {"--bot", other});
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        m_arena = std::make_unique<ArenaProcess>(arguments, m_directory.Path());
        const int port = m_arena->WaitForPort();
        ASSERT_NE(port, 0) << m_arena->Stdout() << m_arena->Stderr();
        m_client = std::make_unique<TestClient>("127.0.0.1", port);
        ASSERT_TRUE(m_client->Send("NAME Probe\n"));
    }

    /// Waits for the arena's end; checks it finished and that its replay re-runs.
    void Finish() {
        ASSERT_EQ(m_arena->Wait(), 0) << m_arena->Stderr();
        std::string check;
        EXPECT_EQ(CheckReplay(m_directory.Path() / "out" / "replay.jsonl", &check), 0) << check;
    }

    std::vector<nlohmann::json> Replay() const { return ReadReplay(m_directory.Path() / "out" / "replay.jsonl"); }
    nlohmann::json Results() const {
        return nlohmann::json::parse(ReadFile(m_directory.Path() / "out" / "results.json"));
    }
    std::vector<nlohmann::json> Ticks() const {
        std::vector<nlohmann::json> ticks;
        for (const nlohmann::json& line : Replay()) {
            if (line["type"] == "tick") {
                ticks.push_back(line);
            }
        }
        return ticks;
    }

    TempDirectory m_directory;
    std::unique_ptr<ArenaProcess> m_arena;
    std::unique_ptr<TestClient> m_client;
};

TEST_F(RemoteMatch, ABombIsListedWithItsFullTimerNextTickAndExplodesOnTime) {
    Start({"--rounds", "1", "--max-ticks", "5", "--bomb-timer", "3", "--blast", "1"});
    // Tick 1: lay the bomb; then walk out of its reach before tick 4.
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, ""));
    m_client->Send("BOMB\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, "1,1 3\n"));
    m_client->Send("RIGHT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(2, 1, "1,1 2\n"));
    m_client->Send("RIGHT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(3, 1, "1,1 1\n"));
    m_client->Send("RIGHT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(4, 1, ""));
    m_client->Send("LEFT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    EXPECT_TRUE(m_client->WaitForClose());
    Finish();

    const std::vector<nlohmann::json> ticks = Ticks();
    ASSERT_EQ(ticks.size(), 5U);
    EXPECT_EQ(ticks[0]["bombs"], nlohmann::json::parse(R"([{"x":1,"y":1,"timer":3,"owner":1}])"));
    EXPECT_EQ(ticks[2]["bombs"][0]["timer"], 1);
    EXPECT_TRUE(ticks[2]["blasts"].empty());
    EXPECT_TRUE(ticks[3]["bombs"].empty()) << "laid in tick 1 with timer 3, it explodes in tick 4";
    EXPECT_NE(std::find(ticks[3]["blasts"].begin(), ticks[3]["blasts"].end(), nlohmann::json::array({1, 1})),
              ticks[3]["blasts"].end());
    EXPECT_TRUE(ticks[3]["deaths"].empty());
}

TEST_F(RemoteMatch, OnlyTheFirstActionOfATickCountsAndTheRestAreCounted) {
    Start({"--rounds", "1", "--max-ticks", "4"});
    const std::vector<std::string> bursts = {"DOWN\nBOMB\nBOMB\n", "UP\nBOMB\nRIGHT\n", "DOWN\nUP\nUP\n",
                                             "UP\nDOWN\nDOWN\n"};
    const std::vector<std::pair<int, int>> expectedPositions = {{1, 1}, {1, 2}, {1, 1}, {1, 2}};
    for (std::size_t tick = 0; tick < bursts.size(); ++tick) {
        const std::string message = m_client->NextMessage().value_or("");
        EXPECT_EQ(message, Message(expectedPositions[tick].first, expectedPositions[tick].second, ""));
        // One write, so the whole burst arrives within the tick.
        m_client->Send(bursts[tick]);
    }
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    Finish();

    const std::vector<nlohmann::json> ticks = Ticks();
    ASSERT_EQ(ticks.size(), 4U);
    const std::vector<std::string> applied = {"DOWN", "UP", "DOWN", "UP"};
    for (std::size_t tick = 0; tick < ticks.size(); ++tick) {
        ASSERT_EQ(ticks[tick]["actions"].size(), 1U) << ticks[tick];
        EXPECT_EQ(ticks[tick]["actions"][0]["action"], applied[tick]);
        EXPECT_TRUE(ticks[tick]["bombs"].empty());
    }
    const nlohmann::json probe = Results()["players"][0];
    EXPECT_EQ(probe["name"], "Probe");
    EXPECT_EQ(probe["droppedActions"], 8);
    EXPECT_EQ(probe["bombsLaid"], 0);
    EXPECT_EQ(probe["ticksWithoutAction"], 0);
}

TEST_F(RemoteMatch, AWaitEndsTheTickAtOnceAndIsAPassNotAnAction) {
    // Ticks of 5 s: a pass that did not end its tick would take 15 s.
    Start({"--rounds", "1", "--max-ticks", "3"});
    const auto started = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, ""));
        m_client->Send("WAIT\n");
    }
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    Finish();
    const nlohmann::json probe = Results()["players"][0];
    EXPECT_EQ(probe["passes"], 3);
    EXPECT_EQ(probe["ticksWithoutAction"], 3) << "a pass moves nothing";
    EXPECT_EQ(probe["otherLines"], 0);
    EXPECT_FALSE(probe["responseMsP50"].is_null()) << "a pass is an answer, timed as one";
}

TEST_F(RemoteMatch, ALateAnswerIsTimedFromItsOwnMessageAndCounted) {
    Start({"--rounds", "1", "--max-ticks", "3"}, "100");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, ""));
    // The answer to tick 1 comes once tick 2's message is out: it is the
    // action of tick 2, but 150 ms or more after its own message.
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, ""));
    std::this_thread::sleep_for(50ms);
    m_client->Send("DOWN\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 2, ""));
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    Finish();
    const nlohmann::json probe = Results()["players"][0];
    EXPECT_EQ(probe["lateAnswers"], 1);
    EXPECT_GE(probe["responseMsP50"].get<double>(), 140.0) << probe;
}

TEST_F(RemoteMatch, ActionsBetweenRoundsAreDroppedAndCounted) {
    Start({"--rounds", "2", "--max-ticks", "1"});
    m_client->Send("BOMB\n");  // before any message
    EXPECT_EQ(m_client->NextMessage().value_or(""), Message(1, 1, ""));
    m_client->Send("WAIT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    m_client->Send("BOMB\nSAY between\n");  // after the round, before the next one's message
    const std::string second = m_client->NextMessage().value_or("");
    EXPECT_NE(second.find("BOMBS\nENDBOMBS\n"), std::string::npos) << "no bomb carried into the round:\n"
                                                                    << second;
    m_client->Send("WAIT\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    Finish();
    for (const nlohmann::json& tick : Ticks()) {
        EXPECT_TRUE(tick["actions"].empty()) << tick;
    }
    const nlohmann::json probe = Results()["players"][0];
    EXPECT_EQ(probe["actionsBetweenRounds"], 2);
    EXPECT_EQ(probe["bombsLaid"], 0);
    EXPECT_EQ(probe["droppedActions"], 0);
}

TEST_F(RemoteMatch, ChatIsSanitisedAndOtherLinesAreCountedAndIgnored) {
    // The second tick has no action, so it lasts the whole tick: long enough
    // for the first tick's lines to arrive in time on a busy machine, short
    // enough not to hold the test up.
    Start({"--rounds", "1", "--max-ticks", "2"}, "2000");
    ASSERT_TRUE(m_client->NextMessage().has_value());
    m_client->Send("SAY hi\x07 \x1b[31mthere\nHELLO\nSAY " + std::string(300, 'x') + "\nSAY \x01\x02\nUP\n");
    ASSERT_TRUE(m_client->NextMessage().has_value());
    m_client->Send("SAY no action this tick\n");
    EXPECT_EQ(m_client->NextMessage(10s).value_or(""), "ENDOFROUND\n");
    Finish();

    const std::vector<nlohmann::json> ticks = Ticks();
    ASSERT_EQ(ticks.size(), 2U);
    const nlohmann::json expectedChat = {{{"id", 1}, {"text", "hi [31mthere"}},
                                         {{"id", 1}, {"text", std::string(200, 'x')}}};
    EXPECT_EQ(ticks[0]["chat"], expectedChat);
    EXPECT_EQ(ticks[1]["chat"], nlohmann::json::parse(R"([{"id":1,"text":"no action this tick"}])"));
    EXPECT_TRUE(ticks[1]["actions"].empty());
    const nlohmann::json probe = Results()["players"][0];
    EXPECT_EQ(probe["otherLines"], 1);
    EXPECT_EQ(probe["ticksWithoutAction"], 1);
}

TEST_F(RemoteMatch, PlayersKilledByTheSameBlastEachGetADraw) {
    // The bot's bomb reaches the idle player two tiles away: both fall in tick 3.
    Start({"--rounds", "1", "--max-ticks", "10", "--bomb-timer", "2", "--blast", "2"}, "5000", "+++++\n+1.2+\n+++++\n");
    ASSERT_TRUE(m_client->NextMessage().has_value());
    m_client->Send("BOMB\n");
    for (int tick = 2; tick <= 3; ++tick) {
        ASSERT_TRUE(m_client->NextMessage().has_value());
        m_client->Send("UP\n");  // into the wall: the bot stays on its bomb
    }
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    Finish();

    const nlohmann::json results = Results();
    for (int player = 0; player < 2; ++player) {
        EXPECT_EQ(results["players"][player]["deaths"], 1) << "player " << player + 1;
        EXPECT_EQ(results["players"][player]["wins"], 0) << "player " << player + 1;
        EXPECT_EQ(results["players"][player]["draws"], 1) << "player " << player + 1;
    }
}

TEST_F(RemoteMatch, ResponseTimesRunFromTheMessageToTheAction) {
    constexpr int kTicks = 6;
    Start({"--rounds", "1", "--max-ticks", std::to_string(kTicks)});
    for (int tick = 0; tick < kTicks; ++tick) {
        ASSERT_TRUE(m_client->NextMessage().has_value());
        std::this_thread::sleep_for(50ms);
        m_client->Send(tick % 2 == 0 ? "DOWN\n" : "UP\n");
    }
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    Finish();

    const nlohmann::json probe = Results()["players"][0];
    ASSERT_TRUE(probe["responseMsP50"].is_number()) << probe;
    EXPECT_GE(probe["responseMsP50"].get<double>(), 50.0);
    // Well under the 5000 ms tick, however slow the machine.
    EXPECT_LT(probe["responseMsP50"].get<double>(), 2500.0);
}

TEST_F(RemoteMatch, ADeadBotHearsNothingUntilTheRoundEndsAndSpawnsRotate) {
    const std::string map =
        "+++++++\n"
        "+1...2+\n"
        "+.+#+.+\n"
        "+3....+\n"
        "+++++++\n";
    Start({"--rounds", "2", "--max-ticks", "5", "--bomb-timer", "2", "--blast", "1"}, "5000", map, {"idle", "idle"});
    // Round 0: the bot sits on its own bomb and dies in tick 3; the two idle
    // players play on until the tick limit without the bot hearing of it.
    std::string message = m_client->NextMessage().value_or("");
    EXPECT_NE(message.find("X 1\nY 1\nPLAYERS\n2 5,1\n3 1,3\nENDPLAYERS\nBOMBS\nENDBOMBS\n"), std::string::npos)
        << message;
    m_client->Send("BOMB\n");
    message = m_client->NextMessage().value_or("");
    EXPECT_NE(message.find("BOMBS\n1,1 2\nENDBOMBS\n"), std::string::npos) << message;
    m_client->Send("UP\n");
    message = m_client->NextMessage().value_or("");
    EXPECT_NE(message.find("BOMBS\n1,1 1\nENDBOMBS\n"), std::string::npos) << message;
    m_client->Send("UP\n");
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    // Round 1: player 1 takes spawn 2, player 2 spawn 3 and player 3 spawn 1.
    message = m_client->NextMessage().value_or("");
    EXPECT_NE(message.find("X 5\nY 1\nPLAYERS\n2 1,3\n3 1,1\nENDPLAYERS\n"), std::string::npos) << message;
    for (int tick = 1; tick <= 5; ++tick) {
        m_client->Send("UP\n");
        if (tick < 5) {
            EXPECT_TRUE(m_client->NextMessage().has_value());
        }
    }
    EXPECT_EQ(m_client->NextMessage().value_or(""), "ENDOFROUND\n");
    EXPECT_TRUE(m_client->WaitForClose());
    Finish();

    const std::vector<nlohmann::json> replay = Replay();
    std::vector<int> roundTicks;
    for (const nlohmann::json& line : replay) {
        if (line["type"] == "roundEnd") {
            roundTicks.push_back(line["ticks"].get<int>());
        }
    }
    EXPECT_EQ(roundTicks, (std::vector<int>{5, 5}));
    const nlohmann::json results = Results();
    EXPECT_EQ(results["players"][0]["deaths"], 1);
    EXPECT_EQ(results["players"][0]["deathsByOwnBomb"], 1);
    EXPECT_EQ(results["players"][0]["draws"], 1);
    EXPECT_EQ(results["players"][1]["draws"], 2);
    EXPECT_EQ(results["players"][2]["draws"], 2);
}

}  // namespace
