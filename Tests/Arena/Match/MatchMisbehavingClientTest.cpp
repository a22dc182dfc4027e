// Clients that break the protocol lose their player; the match goes on and a
// well-behaved client next to them notices nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

#include "Arena/ArenaProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace ArenaTest;

constexpr int kRounds = 2;

/// A bot that answers every tick message with a harmless move and records
/// how many messages it got in each round.
class GoodBot {
public:
    explicit GoodBot(int port) : m_client("127.0.0.1", port) {
        m_client.Send("NAME Good\n");
        m_thread = std::thread([this] { Play(); });
    }
    ~GoodBot() {
        m_client.Close();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    /// Waits until the arena closed the connection; the messages per round.
    std::vector<int> Finish() {
        m_thread.join();
        return m_messagesPerRound;
    }

private:
    void Play() {
        int messages = 0;
        while (const std::optional<std::string> message = m_client.NextMessage(60s)) {
            if (*message == "ENDOFROUND\n") {
                m_messagesPerRound.push_back(messages);
                messages = 0;
            } else {
                ++messages;
                m_client.Send("UP\n");
            }
        }
    }

    TestClient m_client;
    std::thread m_thread;
    std::vector<int> m_messagesPerRound;
};

struct Misbehaviour {
    std::string name;
    std::vector<std::string> arguments;  ///< added to the arena's command line
    bool joins;                          ///< whether the player is seated at all
    /// Connects to the arena and misbehaves; returns the client so it stays open.
    std::function<std::unique_ptr<TestClient>(int port)> act;
};

void PrintTo(const Misbehaviour& misbehaviour, std::ostream* out) {
    *out << misbehaviour.name;
}

std::string Garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

/// Names itself, waits for the first tick message, then does `then`.
std::function<std::unique_ptr<TestClient>(int)> AfterFirstTick(std::function<void(TestClient&)> then) {
    return [then](int port) {
        auto client = std::make_unique<TestClient>("127.0.0.1", port);
        client->Send("NAME Bad\n");
        EXPECT_TRUE(client->NextMessage(30s).has_value());
        then(*client);
        return client;
    };
}

class MisbehavingClient : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(MisbehavingClient, LosesItsPlayerWhileTheMatchCompletes) {
    const Misbehaviour& misbehaviour = GetParam();
    TempDirectory directory;
    std::vector<std::string> arguments = {
        "--bot",       "remote", "--bot",     "remote", "--bot",  "idle", "--rounds", std::to_string(kRounds),
        "--max-ticks", "30",     "--tick-ms", "20",     "--seed", "11",   "--port",   "0",
        "--out",       "out",    "--no-watch"};
    arguments.insert(arguments.end(), misbehaviour.arguments.begin(), misbehaviour.arguments.end());
    ArenaProcess arena(arguments, directory.Path());
    const int port = arena.WaitForPort();
    ASSERT_NE(port, 0) << arena.Stderr();

    GoodBot good(port);
    std::unique_ptr<TestClient> bad = misbehaviour.act(port);
    const std::vector<int> goodMessages = good.Finish();
    ASSERT_EQ(arena.Wait(), 0) << arena.Stdout() << arena.Stderr();

    const nlohmann::json results = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "results.json"));
    EXPECT_EQ(results["roundsPlayed"], kRounds);
    nlohmann::json goodResult;
    nlohmann::json badResult;
    for (const nlohmann::json& player : results["players"]) {
        if (player["name"] == "Good") {
            goodResult = player;
        } else if (player["spec"] == "remote") {
            badResult = player;
        }
    }
    ASSERT_FALSE(goodResult.is_null()) << results.dump(2);
    ASSERT_FALSE(badResult.is_null()) << results.dump(2);

    // The misbehaving player is out: never seated, or dead in round 0 for good.
    EXPECT_EQ(badResult["joined"], misbehaviour.joins);
    EXPECT_EQ(badResult["deaths"], misbehaviour.joins ? 1 : 0);
    EXPECT_EQ(badResult["wins"], 0);
    EXPECT_EQ(badResult["draws"], 0);

    // The good bot got one message per tick of every round and survived them all.
    std::vector<int> roundTicks;
    int leftBy = 0;
    for (const nlohmann::json& line : ReadReplay(directory.Path() / "out" / "replay.jsonl")) {
        if (line["type"] == "roundEnd") {
            roundTicks.push_back(line["ticks"].get<int>());
        }
        if (line["type"] == "tick") {
            for (const nlohmann::json& death : line["deaths"]) {
                EXPECT_EQ(death["id"], badResult["id"]) << line;
                EXPECT_TRUE(death["by"].is_null()) << "a player that leaves is killed by no one";
                ++leftBy;
            }
        }
    }
    EXPECT_EQ(goodMessages, roundTicks);
    EXPECT_EQ(roundTicks, std::vector<int>(kRounds, 30));
    EXPECT_EQ(leftBy, misbehaviour.joins ? 1 : 0);
    EXPECT_TRUE(goodResult["joined"]);
    EXPECT_EQ(goodResult["deaths"], 0);
    EXPECT_EQ(goodResult["draws"], kRounds);

    std::string check;
    EXPECT_EQ(CheckReplay(directory.Path() / "out" / "replay.jsonl", &check), 0) << check;
}

INSTANTIATE_TEST_SUITE_P(
    Arena, MisbehavingClient,
    ::testing::Values(Misbehaviour{"NeverSendsName",
                                   {"--join-timeout", "1"},
                                   false,
                                   [](int port) {
                                       return std::make_unique<TestClient>("127.0.0.1", port);
                                   }},
                      Misbehaviour{"SendsGarbageInsteadOfItsName",
                                   {"--join-timeout", "1"},
                                   false,
                                   [](int port) {
                                       auto client = std::make_unique<TestClient>("127.0.0.1", port);
                                       client->Send(Garbage(600, 1) + "\n" + Garbage(300, 2) + "\n");
                                       EXPECT_TRUE(client->WaitForClose(10s)) << "dropped at once";
                                       return client;
                                   }},
                      Misbehaviour{"SendsATwoKibibyteLine", {}, true, AfterFirstTick([](TestClient& client) {
                                       client.Send(std::string(2048, 'x'));
                                       EXPECT_TRUE(client.WaitForClose(10s));
                                   })},
                      Misbehaviour{"FloodsATick", {}, true, AfterFirstTick([](TestClient& client) {
                                       std::string flood;
                                       while (flood.size() <= 100 * 1024) {
                                           flood += "SAY flood\n";
                                       }
                                       client.Send(flood);
                                       EXPECT_TRUE(client.WaitForClose(10s));
                                   })},
                      Misbehaviour{"DisconnectsMidMatch", {}, true, AfterFirstTick([](TestClient& client) {
                                       client.Send("UP\n");
                                       EXPECT_TRUE(client.NextMessage(30s).has_value());
                                       client.Close();
                                   })},
                      // A big map makes each message large, so the unread backlog passes
                      // its limit within a few dozen ticks.
                      Misbehaviour{"NeverReads",
                                   {"--map", "401x401"},
                                   true,
                                   [](int port) {
                                       auto client = std::make_unique<TestClient>("127.0.0.1", port, 4096);
                                       client->Send("NAME Bad\n");
                                       return client;
                                   }}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return info.param.name; });

TEST(MisbehavingClientLines, LinesThatAreNoCommandAreCountedAndTheBotPlaysOn) {
    TempDirectory directory;
    ArenaProcess arena({"--bot", "remote", "--bot", "idle", "--rounds", "1", "--max-ticks", "5", "--tick-ms", "5000",
                        "--port", "0", "--out", "out", "--no-watch"},
                       directory.Path());
    const int port = arena.WaitForPort();
    ASSERT_NE(port, 0) << arena.Stderr();
    TestClient client("127.0.0.1", port);
    client.Send("NAME Noisy\n");
    int messages = 0;
    while (const std::optional<std::string> message = client.NextMessage(30s)) {
        if (*message == "ENDOFROUND\n") {
            break;
        }
        ++messages;
        // Junk lines, each well under the line limit, then a real action.
        std::string junk = Garbage(500, static_cast<unsigned>(messages));
        std::replace(junk.begin(), junk.end(), '\n', ' ');
        client.Send(junk + "\nHELLO\n\nUP\n");
    }
    EXPECT_EQ(messages, 5);
    ASSERT_EQ(arena.Wait(), 0) << arena.Stderr();
    const nlohmann::json results = nlohmann::json::parse(ReadFile(directory.Path() / "out" / "results.json"));
    EXPECT_EQ(results["players"][0]["otherLines"], 15);
    EXPECT_EQ(results["players"][0]["deaths"], 0);
    EXPECT_EQ(results["players"][0]["ticksWithoutAction"], 0);
}

}  // namespace
