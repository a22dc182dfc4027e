/*
 * Tests the network manager in-process against a loopback listener that plays the server. The
 * fixture's callback collects chunk lengths and bytes, and these grow only while a test calls
 * Update, so each test drives reception itself. A test connects first, then lets the listener
 * accept, and then exchanges data. Error cases capture standard error and compare the prefix or
 * the whole line that the manager printed.
 */
#include "Marten/NetworkManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/LoopbackListener.h"

namespace {

using Marten::NetworkManager;

// Non-blocking sockets among this process's descriptors.
int CountNonBlockingSockets() {
    // Tries descriptors 0 to 1023. F_GETFL yields -1 for a closed one, and getsockname fails for
    // anything but a socket, so a non-blocking pipe or file is not counted.
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFL);
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (flags != -1 && (flags & O_NONBLOCK) &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            ++count;
        }
    }
    return count;
}

struct Received {
    std::vector<int> chunkLengths;
    std::string bytes;
};

class NetworkManagerTest : public ::testing::Test {
protected:
    bool ConnectToListener() {
        // The callback captures the fixture, so chunks land in m_received during Update, on the
        // test's own thread.
        return m_client.Connect("127.0.0.1", m_listener.PortText().c_str(), [this](char* data, int length) {
            m_received.chunkLengths.push_back(length);
            m_received.bytes.append(data, static_cast<std::size_t>(length));
            data[length] = '\0';  // the byte after every chunk belongs to the callee
        });
    }

    // Polls until `count` bytes arrived or a generous deadline passes.
    void PollUntil(std::size_t count) {
        // The deadline turns lost bytes into a failed comparison in the caller instead of an
        // endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_received.bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            m_client.Update();
        }
    }

    LoopbackListener m_listener;
    NetworkManager m_client;
    Received m_received;
};

TEST_F(NetworkManagerTest, ConnectLeavesTheSocketNonBlockingAndIdleUpdatesCallNothing) {
    // Taken after the fixture built its listener, so the difference of one belongs to Connect
    // alone.
    const int before = CountNonBlockingSockets();
    ASSERT_TRUE(ConnectToListener());
    EXPECT_EQ(CountNonBlockingSockets(), before + 1);
    ASSERT_TRUE(m_listener.Accept());

    // A blocking socket would hang here; a non-blocking one returns at once.
    for (int i = 0; i < 100; ++i)
        m_client.Update();
    EXPECT_TRUE(m_received.chunkLengths.empty());
}

TEST_F(NetworkManagerTest, LargeMessageArrivesInChunksOfAtMostTheReadLimit) {
    ASSERT_TRUE(ConnectToListener());
    ASSERT_TRUE(m_listener.Accept());
    // Three full limits plus 123 bytes cannot fit in three reads, hence at least four chunks
    // below. TCP may split the data further, so no exact count is expected.
    std::string message(3 * NetworkManager::kReadLimit + 123, '.');
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('a' + i % 26);

    m_listener.Send(message);
    PollUntil(message.size());

    EXPECT_EQ(m_received.bytes, message);
    EXPECT_GE(m_received.chunkLengths.size(), 4u);
    for (const int length : m_received.chunkLengths) {
        EXPECT_GE(length, 1);
        EXPECT_LE(length, NetworkManager::kReadLimit);
    }
}

TEST_F(NetworkManagerTest, SentBytesReachTheServerInOrder) {
    ASSERT_TRUE(ConnectToListener());
    ASSERT_TRUE(m_listener.Accept());
    m_client.Send("NAME Tulip\n", 11);
    m_client.Send("UP\n", 3);
    // The two sends are 11 and 3 bytes. TCP keeps no message borders, so the test waits for all 14
    // and compares them as one string.
    EXPECT_EQ(m_listener.Receive(14), "NAME Tulip\nUP\n");
}

TEST_F(NetworkManagerTest, ServerClosingTheConnectionDeliversNothingAndSendDoesNotKill) {
    ASSERT_TRUE(ConnectToListener());
    ASSERT_TRUE(m_listener.Accept());
    m_listener.ClosePeer();
    for (int i = 0; i < 100; ++i)
        m_client.Update();
    EXPECT_TRUE(m_received.chunkLengths.empty());

    // Writing into a connection the peer has reset must not raise SIGPIPE.
    testing::internal::CaptureStderr();
    // Spacing the sends gives the peer's reset time to arrive, so that later writes in the series
    // meet a broken connection.
    for (int i = 0; i < 10; ++i) {
        m_client.Send("BOMB\n", 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    // The first write may still be taken before the reset arrives; the later
    // ones fail, and each failure is reported as send's own error.
    ASSERT_FALSE(errors.empty());
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        // Which of the two errors appears depends on whether the reset is still pending on the
        // socket or was already reported, so both are accepted.
        EXPECT_TRUE(line == "send: Broken pipe" || line == "send: Connection reset by peer") << line;
    }
}

TEST(NetworkManagerErrors, RefusedConnectionReportsConnectAndReturnsFalse) {
    std::string port;
    {
        // The inner scope destroys the listener before the client connects, leaving a port number
        // on which nothing listens.
        LoopbackListener closedSoon;
        port = closedSoon.PortText();
    }
    NetworkManager client;
    testing::internal::CaptureStderr();
    const bool connected = client.Connect("127.0.0.1", port.c_str(), [](char*, int) {});
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(connected);
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test; the rest of the line may vary.
    EXPECT_EQ(errors.rfind("connect: ", 0), 0u) << errors;
}

TEST(NetworkManagerErrors, UnresolvableHostReportsGetaddrinfo) {
    NetworkManager client;
    testing::internal::CaptureStderr();
    // The top-level domain .invalid is reserved and does not resolve, so the failure comes from
    // name lookup, before a connection is tried.
    const bool connected = client.Connect("no-such-host.invalid", "54321", [](char*, int) {});
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(connected);
    EXPECT_EQ(errors.rfind("getaddrinfo", 0), 0u) << errors;
}

TEST(NetworkManagerErrors, UpdateBeforeConnectDoesNothing) {
    NetworkManager client;
    // Reaching the end is the whole check: Update and Close must both cope with a manager that has
    // no connection.
    client.Update();
    client.Close();
    SUCCEED();
}

}  // namespace
