/*
 * These tests drive a real Server over loopback TCP and check the events it reports and the bytes
 * its clients receive. Start opens the server, Connect adds a TestClient and waits for its
 * CONNECTED event, and PollFor calls Poll until the wanted event arrives. The fixture polls the
 * server from the test's own thread, so incoming lines and new connections are reported only when
 * a test polls. Each test starts its own server, often with one limit lowered so that a small
 * amount of traffic or a short wait reaches it.
 */
#include "Server/Server.h"

#include <gtest/gtest.h>

#include <thread>

#include "Arena/ArenaTestSupport.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;
using ArenaTest::TestClient;

/// A listening server on a free loopback port, with helpers that poll it until
/// the wanted events came.
class ServerTest : public ::testing::Test {
protected:
    // Port 0 asks the system for a free port, so tests can run side by side; clients then read the
    // real one from GetPort.
    void Start(const ServerLimits& limits = {}) {
        m_server = std::make_unique<Server>(limits);
        std::string error;
        ASSERT_TRUE(m_server->Listen("127.0.0.1", 0, error)) << error;
        ASSERT_NE(m_server->GetPort(), 0);
    }

    /// Polls until `count` events of `type` arrived (or a few seconds passed);
    /// returns every event seen.
    std::vector<ServerEvent> PollFor(ServerEvent::Type type, std::size_t count = 1) {
        // The list starts empty on each call, so events returned by an earlier PollFor are not
        // counted again. Events of other types stay in it, which lets a test check that nothing
        // else happened.
        std::vector<ServerEvent> events;
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline && Count(events, type) < count) {
            // The loop relies on Poll appending to the list. Each wait is cut to 100 ms or to the
            // time left, whichever is shorter. When the deadline passes, whatever came is
            // returned, so callers must check the count themselves.
            m_server->Poll(std::min(deadline, Clock::now() + 100ms), events);
        }
        return events;
    }

    /// Connects a client and returns its id on the server.
    ClientId Connect(std::unique_ptr<TestClient>& client, int receiveBuffer = 0) {
        // Connect clients one at a time: the id is taken from the last event returned, so it
        // belongs to this client only if nothing else is pending. An empty list gives 0.
        client = std::make_unique<TestClient>("127.0.0.1", m_server->GetPort(), receiveBuffer);
        const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::CONNECTED);
        EXPECT_EQ(Count(events, ServerEvent::Type::CONNECTED), 1U);
        return events.empty() ? 0 : events.back().client;
    }

    static std::size_t Count(const std::vector<ServerEvent>& events, ServerEvent::Type type) {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [type](const ServerEvent& e) { return e.type == type; }));
    }

    static std::vector<std::string> Lines(const std::vector<ServerEvent>& events) {
        std::vector<std::string> lines;
        for (const ServerEvent& event : events) {
            if (event.type == ServerEvent::Type::LINE) {
                lines.push_back(event.line);
            }
        }
        return lines;
    }

    std::unique_ptr<Server> m_server;
};

TEST_F(ServerTest, ListenRejectsAnAddressInUseAndABadHost) {
    Start();
    Server second;
    std::string error;
    // The first server still listens on this port, so the second bind has to fail, and the message
    // has to name the port.
    EXPECT_FALSE(second.Listen("127.0.0.1", m_server->GetPort(), error));
    EXPECT_NE(error.find(std::to_string(m_server->GetPort())), std::string::npos) << error;
    EXPECT_FALSE(second.Listen("no.such.host", 0, error));
}

TEST_F(ServerTest, AssemblesLinesCutAcrossWrites) {
    Start();
    std::unique_ptr<TestClient> client;
    const ClientId id = Connect(client);
    client->Send("NAME Te");
    std::vector<ServerEvent> early;
    // A short poll gives the server time to read the fragment. It has no line feed yet, so no line
    // may be reported.
    m_server->Poll(Clock::now() + 50ms, early);
    EXPECT_TRUE(Lines(early).empty());
    // This write finishes "NAME Te" as "NAME Test", carries two whole lines and an empty one, and
    // leaves "DO" for the next write to complete. The expected list shows that only the line feed
    // is removed: the carriage return stays in "SAY a\r", and the empty line is reported as well.
    client->Send("st\nUP\nSAY a\r\n\nDO");
    client->Send("WN\n");
    std::vector<ServerEvent> events = PollFor(ServerEvent::Type::LINE, 5);
    EXPECT_EQ(Lines(events), (std::vector<std::string>{"NAME Test", "UP", "SAY a\r", "", "DOWN"}));
    for (const ServerEvent& event : events) {
        EXPECT_EQ(event.client, id);
    }
}

TEST_F(ServerTest, ReportsLinesBeforeTheDisconnectThatFollowsThem) {
    Start();
    std::unique_ptr<TestClient> client;
    const ClientId id = Connect(client);
    // The tail "partial" never gets its line feed, so it must not appear as a line. That leaves
    // exactly three events: two lines, then the disconnect.
    client->Send("NAME x\nBOMB\npartial");
    client->Close();
    const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::DISCONNECTED);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].line, "NAME x");
    EXPECT_EQ(events[1].line, "BOMB");
    EXPECT_EQ(events[2].type, ServerEvent::Type::DISCONNECTED);
    EXPECT_EQ(events[2].client, id);
    EXPECT_EQ(events[2].reason, DisconnectReason::CLOSED);
    EXPECT_FALSE(m_server->IsConnected(id));
}

TEST_F(ServerTest, AcceptsALineAtTheLimitAndDropsALongerOne) {
    ServerLimits limits;
    limits.maxLineBytes = 1024;
    Start(limits);
    std::unique_ptr<TestClient> fine;
    const ClientId fineId = Connect(fine);
    std::unique_ptr<TestClient> tooLong;
    const ClientId tooLongId = Connect(tooLong);

    // The line feed does not count towards the limit: 1024 bytes plus the terminator still pass.
    fine->Send(std::string(1024, 'a') + "\n");
    std::vector<ServerEvent> events = PollFor(ServerEvent::Type::LINE);
    ASSERT_EQ(Lines(events).size(), 1U);
    EXPECT_EQ(Lines(events)[0].size(), 1024U);

    // Without a line feed the line is dropped as soon as it passes the limit.
    tooLong->Send(std::string(2048, 'b'));
    events = PollFor(ServerEvent::Type::DISCONNECTED);
    ASSERT_EQ(Count(events, ServerEvent::Type::DISCONNECTED), 1U);
    EXPECT_EQ(events.back().client, tooLongId);
    EXPECT_EQ(events.back().reason, DisconnectReason::LINE_TOO_LONG);
    EXPECT_TRUE(tooLong->WaitForClose(5s));
    // Dropping one client must leave the others connected.
    EXPECT_TRUE(m_server->IsConnected(fineId));
}

TEST_F(ServerTest, DropsAClientThatSendsTooMuchInOneTick) {
    ServerLimits limits;
    limits.maxTickInputBytes = 4096;
    Start(limits);
    std::unique_ptr<TestClient> steady;
    const ClientId steadyId = Connect(steady);
    std::unique_ptr<TestClient> flood;
    const ClientId floodId = Connect(flood);

    // The budget starts again with every tick.
    for (int tick = 0; tick < 3; ++tick) {
        // Each pass sends 3 * 901 = 2703 bytes, below the budget of 4096. Two passes together make
        // 5406, so without the reset in StartTick the steady client would be dropped in the second
        // pass.
        m_server->StartTick();
        steady->Send(std::string(900, 's') + "\n" + std::string(900, 's') + "\n" + std::string(900, 's') + "\n");
        const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::LINE, 3);
        EXPECT_EQ(Count(events, ServerEvent::Type::DISCONNECTED), 0U);
    }
    std::string lines;
    // The loop stops at 8200 bytes, about twice the budget, made of 10-byte lines so that the
    // length of a single line cannot be the cause of the drop.
    while (lines.size() <= 8192) {
        lines += "SAY flood\n";
    }
    flood->Send(lines);
    const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::DISCONNECTED);
    ASSERT_EQ(Count(events, ServerEvent::Type::DISCONNECTED), 1U);
    EXPECT_EQ(events.back().client, floodId);
    EXPECT_EQ(events.back().reason, DisconnectReason::TICK_INPUT_TOO_LARGE);
    EXPECT_TRUE(m_server->IsConnected(steadyId));
}

TEST_F(ServerTest, DropsAClientThatDoesNotReadItsOutput) {
    ServerLimits limits;
    limits.maxPendingOutputBytes = 256 * 1024;
    Start(limits);
    std::unique_ptr<TestClient> reader;
    const ClientId readerId = Connect(reader);
    std::unique_ptr<TestClient> deaf;
    // A small receive buffer makes the client's side fill up early, so the output piles up in the
    // server instead of in the sockets.
    const ClientId deafId = Connect(deaf, 4096);

    const std::string chunk(16 * 1024, 'm');
    std::vector<ServerEvent> events;
    bool dropped = false;
    // The sockets absorb an unknown amount before the backlog grows, so the test sends until the
    // drop comes. The cap of 2000 chunks of 16 KiB, about 31 MiB, ends the loop if it never does.
    // Polling with the current time as deadline collects events without waiting.
    for (int round = 0; round < 2000 && !dropped; ++round) {
        m_server->Send(deafId, chunk);
        m_server->Poll(Clock::now(), events);
        dropped = Count(events, ServerEvent::Type::DISCONNECTED) > 0;
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(events.back().client, deafId);
    EXPECT_EQ(events.back().reason, DisconnectReason::OUTPUT_BACKLOG);

    // The client that reads must still be served after the other one was dropped.
    m_server->Send(readerId, "still here\nENDMAP\n");
    m_server->Poll(Clock::now() + 10ms, events);
    EXPECT_EQ(reader->NextMessage(5s).value_or(""), "still here\nENDMAP\n");
}

TEST_F(ServerTest, DropsAClientThatDoesNotNameItselfInTime) {
    ServerLimits limits;
    limits.nameTimeout = 200ms;
    Start(limits);
    std::unique_ptr<TestClient> named;
    const ClientId namedId = Connect(named);
    std::unique_ptr<TestClient> silent;
    const ClientId silentId = Connect(silent);
    // This has to happen before the named client's own 200 ms run out, otherwise it would be
    // dropped too.
    m_server->MarkNamed(namedId);

    const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::DISCONNECTED);
    ASSERT_EQ(Count(events, ServerEvent::Type::DISCONNECTED), 1U);
    EXPECT_EQ(events.back().client, silentId);
    EXPECT_EQ(events.back().reason, DisconnectReason::NO_NAME);
    EXPECT_TRUE(silent->WaitForClose(5s));
    EXPECT_TRUE(m_server->IsConnected(namedId));
}

TEST_F(ServerTest, SendsToTheRightClientAndIgnoresUnknownOnes) {
    Start();
    std::unique_ptr<TestClient> first;
    const ClientId firstId = Connect(first);
    std::unique_ptr<TestClient> second;
    const ClientId secondId = Connect(second);
    // The second client is served first and no Poll follows, so each message must reach its own
    // client whatever the order of the calls, and without the help of a poll.
    m_server->Send(secondId, "two\nENDMAP\n");
    const auto beforeSend = Clock::now();
    m_server->Send(firstId, "one\nENDMAP\n");
    // This id belongs to neither client; the call must have no effect on them.
    m_server->Send(secondId + 100, "nobody\n");
    EXPECT_EQ(first->NextMessage(5s).value_or(""), "one\nENDMAP\n");
    EXPECT_EQ(second->NextMessage(5s).value_or(""), "two\nENDMAP\n");
    // The time was taken just before the send to the first client, so an older flush time would
    // fail here.
    EXPECT_GE(m_server->GetLastFlushTime(firstId), beforeSend);
}

TEST_F(ServerTest, ClosesConnectionsBeyondTheClientLimitWhenAllAreNamed) {
    ServerLimits limits;
    limits.maxClients = 2;
    Start(limits);
    std::unique_ptr<TestClient> first;
    // Both are marked as named, so neither may be displaced and the newcomer has to be turned
    // away.
    m_server->MarkNamed(Connect(first));
    std::unique_ptr<TestClient> second;
    m_server->MarkNamed(Connect(second));
    // The client is built directly because Connect expects a CONNECTED event, and here none may
    // come.
    TestClient third("127.0.0.1", m_server->GetPort());
    std::vector<ServerEvent> events;
    const auto deadline = Clock::now() + 5s;
    // Server and client are served in turn on one thread: the poll lets the server refuse the
    // connection, then the client gets a moment to notice the close.
    while (!third.Closed() && Clock::now() < deadline) {
        m_server->Poll(Clock::now() + 20ms, events);
        third.WaitForClose(20ms);
    }
    EXPECT_TRUE(third.Closed());
    EXPECT_EQ(Count(events, ServerEvent::Type::CONNECTED), 0U);
}

// A bot that floods the table with connections it never names must not keep
// another bot out: the oldest unnamed connection makes way, but never one
// whose line (its NAME, perhaps) was read in the same Poll.
TEST_F(ServerTest, TheOldestSilentUnnamedConnectionMakesWayWhenTheTableIsFull) {
    ServerLimits limits;
    limits.maxClients = 3;
    // With zero here, a connection accepted only a moment ago can already be made to leave, so the
    // test needs no waiting.
    limits.namingChance = 0ms;
    Start(limits);
    std::unique_ptr<TestClient> named;
    const ClientId namedId = Connect(named);
    m_server->MarkNamed(namedId);
    std::unique_ptr<TestClient> speaking;
    const ClientId speakingId = Connect(speaking);
    std::unique_ptr<TestClient> silent;
    const ClientId silentId = Connect(silent);

    // The speaking client is older than the silent one, so by age alone it would have to go. Its
    // line is sent before the newcomer connects, so that the server finds both waiting.
    ASSERT_TRUE(speaking->Send("NAME late\n"));
    TestClient newcomer("127.0.0.1", m_server->GetPort());
    const std::vector<ServerEvent> events = PollFor(ServerEvent::Type::CONNECTED);
    ASSERT_EQ(Count(events, ServerEvent::Type::CONNECTED), 1U);
    EXPECT_EQ(Lines(events), std::vector<std::string>{"NAME late"});
    // PollFor stops once the newcomer is reported, so the disconnect that made room must have been
    // reported by then.
    ASSERT_EQ(Count(events, ServerEvent::Type::DISCONNECTED), 1U);
    const auto dropped = std::find_if(events.begin(), events.end(), [](const ServerEvent& event) {
        return event.type == ServerEvent::Type::DISCONNECTED;
    });
    EXPECT_EQ(dropped->client, silentId);
    EXPECT_EQ(dropped->reason, DisconnectReason::NO_ROOM);
    // Every client here connects from the loopback address, so the port is what tells them apart.
    EXPECT_EQ(ntohs(dropped->peer.sin_port), ntohs(silent->LocalAddress().sin_port))
        << "the event names the connection that went";
    EXPECT_TRUE(silent->WaitForClose(5s));
    EXPECT_TRUE(m_server->IsConnected(namedId));
    EXPECT_TRUE(m_server->IsConnected(speakingId));
}

TEST_F(ServerTest, FlushAndCloseAllDeliversPendingOutputThenCloses) {
    Start();
    std::unique_ptr<TestClient> client;
    const ClientId id = Connect(client);
    m_server->Send(id, "ENDOFROUND\n");
    // No poll runs after this call, so both the delivery of the pending line and the close must be
    // complete within it.
    m_server->FlushAndCloseAll(Clock::now() + 1s);
    EXPECT_FALSE(m_server->IsConnected(id));
    EXPECT_EQ(client->NextMessage(5s).value_or(""), "ENDOFROUND\n");
    EXPECT_TRUE(client->WaitForClose(5s));
}

}  // namespace
}  // namespace Arena
