// The warden's relay between a bot's connections and the keeper's answers,
// over real loopback sockets, with the test playing the keeper.

#include "Sandbox/Relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sandbox/WardenChannel.h"

namespace Arena {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 54321;

/// Whether `socket` has something to read (bytes or its end) within `milliseconds`.
bool Readable(int socket, int milliseconds) {
    pollfd wait{socket, POLLIN, 0};
    return poll(&wait, 1, milliseconds) == 1;
}

/// What `socket` says next: its bytes, "" at its end or reset, "(nothing)" after 5 s.
std::string Receive(int socket) {
    if (!Readable(socket, 5000)) {
        return "(nothing)";
    }
    char buffer[256];
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

void Send(int socket, const std::string& text) {
    ASSERT_EQ(send(socket, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

/// A relay listening on `host` (one no other test uses), its warden channel,
/// and the sockets a test opens, all closed with it.
class RelayRig {
public:
    explicit RelayRig(const char* host) : m_host(host) {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_channel) != 0) {
            ADD_FAILURE() << std::strerror(errno);
        }
        fcntl(m_channel[0], F_SETFL, O_NONBLOCK);
        m_relay = std::make_unique<Relay>(m_channel[1]);
        const sockaddr_in address = Address();
        if (!m_relay->Listen(reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
            ADD_FAILURE() << "cannot listen on " << host << ": " << std::strerror(errno);
        }
    }
    ~RelayRig() {
        m_relay.reset();
        for (const int socket : m_sockets) {
            close(socket);
        }
        close(m_channel[0]);
        close(m_channel[1]);
    }
    RelayRig(const RelayRig&) = delete;
    RelayRig& operator=(const RelayRig&) = delete;

    Relay& TheRelay() { return *m_relay; }

    /// A connection of the bot's to the relay.
    int ConnectBot() {
        const int socket = Keep(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Address();
        EXPECT_EQ(connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        return socket;
    }

    /// The arena's side of a connection: the end the relay gets, and the one the test keeps.
    std::pair<int, int> OutsidePair() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        return {ends[0], Keep(ends[1])};
    }

    /// Runs the relay's polls until `done` or 5 s passed; whether it was done.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::vector<pollfd> descriptors;
            m_relay->AddPollDescriptors(descriptors);
            poll(descriptors.data(), descriptors.size(), 10);
            m_relay->HandlePoll(descriptors);
        }
        return true;
    }

    /// Runs the relay a moment, for what it should not do.
    void Pump() {
        const auto until = Clock::now() + std::chrono::milliseconds(100);
        PumpUntil([&] { return Clock::now() > until; });
    }

    /// CONNECT messages the relay sent since the last call.
    int Connects() {
        int count = 0;
        WardenMessage message;
        int descriptor = -1;
        while (ReceiveWardenMessage(m_channel[0], message, descriptor)) {
            EXPECT_EQ(message.kind, WardenMessageKind::CONNECT);
            EXPECT_EQ(descriptor, -1);
            ++count;
        }
        return count;
    }

    /// Waits for `count` CONNECT messages.
    bool AwaitConnects(int count) {
        int seen = 0;
        return PumpUntil([&] { return (seen += Connects()) >= count; }) && seen == count;
    }

    /// Runs the relay until `socket` has something to read.
    bool PumpUntilReadable(int socket) {
        return PumpUntil([&] { return Readable(socket, 0); });
    }

private:
    sockaddr_in Address() const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        inet_pton(AF_INET, m_host, &address.sin_addr);
        return address;
    }

    int Keep(int socket) {
        m_sockets.push_back(socket);
        return socket;
    }

    const char* m_host;
    int m_channel[2] = {-1, -1};
    std::unique_ptr<Relay> m_relay;
    std::vector<int> m_sockets;
};

TEST(Relay, AnswersGoToTheConnectionsInTheOrderTheyCame) {
    RelayRig rig("127.0.93.1");
    const int first = rig.ConnectBot();
    ASSERT_TRUE(rig.AwaitConnects(1));
    const int second = rig.ConnectBot();
    ASSERT_TRUE(rig.AwaitConnects(1));
    // Written before any answer: held in the bot's socket until there is one.
    Send(first, "from the first");
    Send(second, "from the second");
    const auto [firstOutside, firstArena] = rig.OutsidePair();
    const auto [secondOutside, secondArena] = rig.OutsidePair();
    rig.TheRelay().Answer(firstOutside);
    rig.TheRelay().Answer(secondOutside);
    ASSERT_TRUE(rig.PumpUntilReadable(firstArena));
    EXPECT_EQ(Receive(firstArena), "from the first");
    ASSERT_TRUE(rig.PumpUntilReadable(secondArena));
    EXPECT_EQ(Receive(secondArena), "from the second");
    Send(secondArena, "to the second");
    ASSERT_TRUE(rig.PumpUntilReadable(second));
    EXPECT_EQ(Receive(second), "to the second");
    EXPECT_FALSE(Readable(first, 0));
}

TEST(Relay, PassesEachEndOnItsOwn) {
    RelayRig rig("127.0.93.2");
    const int bot = rig.ConnectBot();
    ASSERT_TRUE(rig.AwaitConnects(1));
    const auto [outside, arena] = rig.OutsidePair();
    rig.TheRelay().Answer(outside);
    Send(bot, "last words");
    ASSERT_EQ(shutdown(bot, SHUT_WR), 0);
    ASSERT_TRUE(rig.PumpUntilReadable(arena));
    EXPECT_EQ(Receive(arena), "last words");
    ASSERT_TRUE(rig.PumpUntilReadable(arena));
    EXPECT_EQ(Receive(arena), "") << "the bot's end passed on";
    // The arena may still answer a bot that stopped writing.
    Send(arena, "the answer");
    ASSERT_TRUE(rig.PumpUntilReadable(bot));
    EXPECT_EQ(Receive(bot), "the answer");
    ASSERT_EQ(shutdown(arena, SHUT_WR), 0);
    ASSERT_TRUE(rig.PumpUntilReadable(bot));
    EXPECT_EQ(Receive(bot), "");
}

/// The byte at `offset` of a stream that shows a byte lost, repeated or moved.
char PatternAt(std::size_t offset) {
    return static_cast<char>((offset * 7 + offset / 251) & 0xFF);
}

// A bot that writes faster than the arena reads is held back by the full
// buffers, not remembered without bound, and every byte arrives in order.
TEST(Relay, HoldsABotBackWhileTheArenaDoesNotRead) {
    RelayRig rig("127.0.93.5");
    const int bot = rig.ConnectBot();
    ASSERT_TRUE(rig.AwaitConnects(1));
    const auto [outside, arena] = rig.OutsidePair();
    rig.TheRelay().Answer(outside);
    fcntl(bot, F_SETFL, O_NONBLOCK);
    fcntl(arena, F_SETFL, O_NONBLOCK);
    // A relay that kept reading would take this much within the second.
    constexpr std::size_t kUnbounded = 64 * 1024 * 1024;
    std::size_t written = 0;
    const auto until = Clock::now() + std::chrono::seconds(1);
    std::vector<char> chunk(65536);
    rig.PumpUntil([&] {
        for (std::size_t index = 0; index < chunk.size(); ++index) {
            chunk[index] = PatternAt(written + index);
        }
        const ssize_t sent = send(bot, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        written += sent > 0 ? static_cast<std::size_t>(sent) : 0;
        return written >= kUnbounded || Clock::now() > until;
    });
    EXPECT_LT(written, kUnbounded) << "the relay kept reading while it could not write";
    std::size_t read = 0;
    bool inOrder = true;
    ASSERT_TRUE(rig.PumpUntil([&] {
        char buffer[65536];
        for (ssize_t got = 0; (got = recv(arena, buffer, sizeof buffer, 0)) > 0;) {
            for (ssize_t index = 0; index < got; ++index) {
                inOrder = inOrder && buffer[index] == PatternAt(read + static_cast<std::size_t>(index));
            }
            read += static_cast<std::size_t>(got);
        }
        return read >= written;
    }));
    EXPECT_EQ(read, written);
    EXPECT_TRUE(inOrder);
}

TEST(Relay, ClosesARefusedConnectionAndAnAnswerNothingWaitsFor) {
    RelayRig rig("127.0.93.3");
    const int bot = rig.ConnectBot();
    ASSERT_TRUE(rig.AwaitConnects(1));
    rig.TheRelay().Answer(-1);
    EXPECT_EQ(Receive(bot), "");
    const auto [stray, arena] = rig.OutsidePair();
    rig.TheRelay().Answer(stray);
    EXPECT_EQ(Receive(arena), "") << "closed at once";
}

TEST(Relay, ClosesAConnectionBeyondTheMost) {
    RelayRig rig("127.0.93.4");
    std::vector<int> bots;
    for (std::size_t index = 0; index < Relay::kMaxConnections; ++index) {
        bots.push_back(rig.ConnectBot());
    }
    ASSERT_TRUE(rig.AwaitConnects(static_cast<int>(Relay::kMaxConnections)));
    const int extra = rig.ConnectBot();
    rig.Pump();
    EXPECT_EQ(Receive(extra), "");
    EXPECT_EQ(rig.Connects(), 0) << "no CONNECT for it";
    // Those already there still wait for their answers.
    for (const int bot : bots) {
        EXPECT_FALSE(Readable(bot, 0));
    }
    const auto [outside, arena] = rig.OutsidePair();
    rig.TheRelay().Answer(outside);
    Send(bots.front(), "still here");
    ASSERT_TRUE(rig.PumpUntilReadable(arena));
    EXPECT_EQ(Receive(arena), "still here");
}

}  // namespace
}  // namespace Arena
