// The network manager of either platform, driven through marten_network_probe
// while this process plays the server on a loopback listener. By default the
// Linux probe runs; MARTEN_NETWORK_PROBE, MARTEN_PROBE_LAUNCHER and
// MARTEN_PROBE_PLATFORM=windows point the same cases at the Windows probe
// under Wine. Where the two builds are meant to differ, the case says so.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/LoopbackListener.h"
#include "Support/TempDirectory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fallback applies only when the variable is unset; one that is set but empty yields an empty
// string.
std::string Environment(const char* name, const std::string& fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// This changes the expectations, not the program that is started. MARTEN_NETWORK_PROBE has to name
// the matching build, or the cases compare against the wrong platform.
bool IsWindows() {
    return Environment("MARTEN_PROBE_PLATFORM") == "windows";
}

// Kept here as plain numbers because this process cannot see the other build's constant. The limit
// command compares them with the probe's own kReadLimit.
int PlatformReadLimit() {
    return IsWindows() ? 262144 : 16384;
}

// Must produce the same bytes as Pattern in the probe, since the output of send-bytes is compared
// with this string.
std::string Pattern(std::size_t length) {
    std::string bytes(length, '.');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// The same FNV-1a as the probe computes over received bytes, so a large message can be checked
// without sending it back through the pipe. The cast to unsigned char keeps bytes above 127 from
// being sign-extended into the hash.
std::uint64_t Hash(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    }
    return hash;
}

/// The probe program, its standard input and output on pipes, its standard
/// error in a file.
class Probe {
public:
    // Starts the probe by fork and exec. The parent keeps the write end of its input and the read
    // end of its output; the greeting is not awaited here but in Start.
    Probe() {
        const std::string program = Environment("MARTEN_NETWORK_PROBE", NETWORK_PROBE);
        const std::string launcher = Environment("MARTEN_PROBE_LAUNCHER");
        std::vector<std::string> words;
        // With a launcher the argument list is launcher, program; without one it is the program
        // alone. execv does not search PATH, so the first word must be a usable path.
        if (!launcher.empty()) {
            words.push_back(launcher);
        }
        words.push_back(program);
        std::vector<char*> argv;
        for (std::string& word : words) {
            // These pointers refer into the strings of words, so words must not change or go away
            // before execv.
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);

        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const std::string errors = m_errorsPath;
        m_pid = fork();
        if (m_pid == -1) {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0) {
            // From here to execv the child runs in a copy of the test process. It leaves with
            // _exit on failure so that the parent's exit handlers and buffered output are not run
            // a second time.
            const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (error < 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0 || dup2(error, 2) < 0) {
                _exit(126);
            }
            // If the child kept this write end, its own standard input would never reach end of
            // file and the probe's command loop would not finish.
            close(input[1]);
            close(output[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        // With the parent's copy of the write end closed, read can report end of file once the
        // probe has exited.
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Probe() {
        // Closing the input ends the probe's getline loop, so it normally exits by itself. After
        // 10 seconds it is killed, and waitpid collects the process in either case.
        close(m_input);
        const auto deadline = Clock::now() + 10s;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        // Closed last, so that a probe still writing while it shuts down does not meet a broken
        // pipe.
        close(m_output);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    /// Waits for the probe's greeting; Wine may take seconds to start.
    bool Start() { return Reply(60s) == "ready"; }

    /// Sends one command and returns the answer without its "probe " prefix;
    /// nothing when no answer came in time.
    std::optional<std::string> Ask(const std::string& command, std::chrono::milliseconds timeout = 40s) {
        const std::string line = command + "\n";
        // The command must be a single line, because the probe reads up to the line feed. A failed
        // or short write counts as no answer.
        if (write(m_input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return std::nullopt;
        }
        return Reply(timeout);
    }

    /// The answer to a command already sent.
    std::optional<std::string> Reply(std::chrono::milliseconds timeout) {
        // One deadline covers the whole call, so waiting again after a console line or a partial
        // line does not restart the timeout.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // m_pending keeps whatever follows the first line feed, so a partial line or a second
            // line is still there for the next round or the next call.
            const std::size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                // The Windows build ends its lines with a carriage return and a line feed;
                // dropping the former lets both platforms share the same expected strings.
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                // For example, "probe connect 1" becomes "connect 1". Any other line goes to
                // m_console, so Console shows just what was printed ahead of the answers read so
                // far.
                if (line.rfind("probe ", 0) == 0) {
                    return line.substr(6);
                }
                m_console.push_back(line);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd waiting{m_output, POLLIN, 0};
            // poll gives 0 on a timeout and -1 on an error, and both end the wait without an
            // answer.
            if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t n = read(m_output, buffer, sizeof(buffer));
            // Zero means end of file: the probe has exited or closed its output, and no answer can
            // follow.
            if (n <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    /// Lines the library printed on standard output so far.
    const std::vector<std::string>& Console() const { return m_console; }

    // Reads the file afresh on each call, so it also works while the probe is still running and
    // adding to it.
    std::string Errors() const {
        std::ifstream file(m_errorsPath);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    // Declared before m_errorsPath, whose initializer uses it. It is also destroyed after the
    // destructor body has waited for the probe, so the directory outlives the process writing into
    // it.
    TempDirectory m_directory;
    std::string m_errorsPath = (m_directory.Path() / "stderr.txt").string();
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    std::vector<std::string> m_console;
};

class NetworkPlatformTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp makes the framework skip the test body, so no case talks to a
    // probe that did not start.
    void SetUp() override { ASSERT_TRUE(m_probe.Start()) << m_probe.Errors(); }

    void ConnectAndAccept() {
        // The connection is completed from the listener's backlog, so connect can answer before
        // Accept is called.
        ASSERT_EQ(m_probe.Ask("connect 127.0.0.1 " + m_listener.PortText()), "connect 1") << m_probe.Errors();
        ASSERT_TRUE(m_listener.Accept());
    }

    // Lets the probe poll until the listener has `count` bytes or time runs out.
    std::string PollUntilServerHas(std::size_t count) {
        std::string received;
        const auto deadline = Clock::now() + 20s;
        while (received.size() < count && Clock::now() < deadline) {
            // The probe calls Update only on command, so polling and reading take turns. The
            // server sends nothing here, which is why each poll must report 0 callbacks.
            EXPECT_EQ(m_probe.Ask("poll 50"), "polled 0");
            received += m_listener.ReceiveAvailable(10ms);
        }
        return received;
    }

    LoopbackListener m_listener;
    Probe m_probe;
};

TEST_F(NetworkPlatformTest, ReadsAtMostThePlatformsReadLimit) {
    EXPECT_EQ(m_probe.Ask("limit"), "limit " + std::to_string(PlatformReadLimit()));
}

TEST_F(NetworkPlatformTest, IdleUpdatesReturnAtOnceWithoutCallingBack) {
    ConnectAndAccept();
    // A blocking receive would never answer.
    EXPECT_EQ(m_probe.Ask("idle 1000", 20s), "idle 0");
}

// Sizes are given in read limits so that they scale with the platform: 3 limits and 123 bytes are
// 49,275 bytes on Linux and 786,555 on Windows.
struct Message {
    const char* name;
    int readLimits;  // whole read limits in the message
    int extraBytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const Message& message, std::ostream* out) {
    *out << message.name;
}

class ReceivedMessage : public NetworkPlatformTest, public ::testing::WithParamInterface<Message> {};

TEST_P(ReceivedMessage, ArrivesWholeInChunksOfAtMostTheReadLimit) {
    ConnectAndAccept();
    const std::size_t limit = static_cast<std::size_t>(PlatformReadLimit());
    const std::size_t length =
        limit * static_cast<std::size_t>(GetParam().readLimits) + static_cast<std::size_t>(GetParam().extraBytes);
    const std::string message = Pattern(length);
    // Sending a large message can block until the probe reads, and the probe reads only after Ask
    // has sent its command, so the two must overlap.
    std::thread server([&] { m_listener.Send(message); });

    const std::optional<std::string> answer = m_probe.Ask("receive " + std::to_string(length));
    // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a
    // joinable std::thread terminates the process.
    server.join();

    ASSERT_TRUE(answer.has_value());
    std::istringstream fields(*answer);
    std::string word;
    std::size_t total = 0;
    std::size_t chunks = 0;
    std::size_t largest = 0;
    std::uint64_t hash = 0;
    // The first word is the literal "received"; the four numbers follow in the order in which the
    // probe prints them.
    fields >> word >> total >> chunks >> largest >> hash;
    EXPECT_EQ(total, length);
    EXPECT_EQ(hash, Hash(message)) << "bytes lost, doubled or out of order";
    EXPECT_LE(largest, limit);
    // Division rounded up: on Linux 49,275 bytes need at least 4 chunks of 16,384. More are
    // allowed, since TCP may deliver smaller pieces.
    EXPECT_GE(chunks, (length + limit - 1) / limit);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReceivedMessage,
                         ::testing::Values(Message{"OneByte", 0, 1}, Message{"ExactlyOneRead", 1, 0},
                                           Message{"ThreeReadsAndABit", 3, 123}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Sending {
    const char* name;
    // The doubled backslash in these literals sends a backslash and an n, which the probe turns
    // into a line feed. A real line feed would end the command early.
    std::vector<std::string> commands;
    std::string expected;
};

void PrintTo(const Sending& sending, std::ostream* out) {
    *out << sending.name;
}

class SentBytes : public NetworkPlatformTest, public ::testing::WithParamInterface<Sending> {};

// Linux writes at once; Windows keeps everything until the socket first
// reports writable, which only an Update can notice, and then sends it in one
// piece.
TEST_P(SentBytes, ReachTheServerInOrderAndOnWindowsOnlyAfterTheFirstWritableNotification) {
    ConnectAndAccept();
    for (const std::string& command : GetParam().commands) {
        // The answer "sent" means that Send returned, not that the bytes left the process.
        ASSERT_EQ(m_probe.Ask(command), "sent");
    }
    const std::string& expected = GetParam().expected;
    std::string received;
    if (IsWindows()) {
        // The probe is idle between commands, so the 300 ms wait gives wrongly sent bytes time to
        // show up before the first Update is requested.
        EXPECT_EQ(m_listener.ReceiveAvailable(300ms), "") << "sent before the first Update";
        ASSERT_EQ(m_probe.Ask("poll 200"), "polled 0");
        received = m_listener.Receive(expected.size(), 20s);
    } else {
        received = m_listener.Receive(expected.size(), 20s);
    }
    EXPECT_EQ(received, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SentBytes,
    ::testing::Values(Sending{"NameLine", {"send NAME Tulip\\n"}, "NAME Tulip\n"},
                      Sending{"NameThenMove", {"send NAME Tulip\\n", "send UP\\n"}, "NAME Tulip\nUP\n"},
                      Sending{"ManySmallSends",
                              {"send BOMB\\n", "send LEFT\\n", "send DOWN\\n", "send BOMB\\n"},
                              "BOMB\nLEFT\nDOWN\nBOMB\n"},
                      Sending{"TwoHundredKilobytes", {"send-bytes 200000"}, Pattern(200000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkPlatformTest, QueueKeepsWhatFitsAndReportsTheOverflowOnce) {
    if (!IsWindows()) {
        GTEST_SKIP() << "only Windows queues what is sent before the socket is writable";
    }
    constexpr std::size_t kCapacity = 262144;
    ConnectAndAccept();
    // Leaves room for 10 bytes. The next send of 100 stores 10 and drops 90, and the one after it
    // is dropped whole without a second report.
    ASSERT_EQ(m_probe.Ask("send-bytes " + std::to_string(kCapacity - 10)), "sent");
    ASSERT_EQ(m_probe.Ask("send-bytes 100"), "sent");
    ASSERT_EQ(m_probe.Ask("send-bytes 100"), "sent");
    // Reply stores console lines it meets before an answer, so reports printed during the three
    // sends are already collected.
    EXPECT_EQ(m_probe.Console(),
              std::vector<std::string>{"Send queue full: 90 bytes dropped before the connection became writable"});

    const std::string received = PollUntilServerHas(kCapacity);
    ASSERT_LE(received.size(), kCapacity);
    // Each send-bytes starts its pattern again at a, so the 10 bytes kept from the second send are
    // a to j.
    const std::string expected = Pattern(kCapacity - 10) + Pattern(10);
    // Comparing only the received length separates wrong content from missing bytes, which the
    // next check reports.
    EXPECT_EQ(received, expected.substr(0, received.size()));
    EXPECT_EQ(received.size(), kCapacity) << "the queue left in one send";
}

// With the peer not reading, the socket fills: Linux reports the failed send
// and goes on; Windows waits until the socket is signalled again (here by
// bytes arriving) and drops the bytes of the send that would have blocked.
TEST_F(NetworkPlatformTest, FullSocketBufferDropsBytesAndOnlyWindowsWaits) {
    ConnectAndAccept();
    if (IsWindows()) {
        ASSERT_EQ(m_probe.Ask("poll 100"), "polled 0");  // the first writable notification
    }
    const std::string flood = "flood 512";  // 32 MiB, beyond any loopback buffer
    if (IsWindows()) {
        // The command is already written when Ask gives up, so its answer is still due and is
        // picked up by Reply below. Another Ask here would put the answers out of step.
        EXPECT_EQ(m_probe.Ask(flood, 2s), std::nullopt) << "a full socket must make Send wait";
        // Its arrival signals the socket, which ends the wait inside Send.
        m_listener.Send("x");
        EXPECT_EQ(m_probe.Reply(20s), "sent");
    } else {
        EXPECT_EQ(m_probe.Ask(flood, 20s), "sent");
        EXPECT_NE(m_probe.Errors().find("send: "), std::string::npos) << m_probe.Errors();
    }
    const std::string received = m_listener.ReceiveAvailable(300ms);
    // The flood is 512 chunks of 65,536 bytes, 33,554,432 in total, and the server has read none
    // of it until now.
    EXPECT_LT(received.size(), 512u * 65536u) << "bytes that did not fit are dropped, not kept";
}

TEST_F(NetworkPlatformTest, ServerClosingDeliversNothingAndSendingAfterwardsIsHarmless) {
    ConnectAndAccept();
    m_listener.ClosePeer();
    EXPECT_EQ(m_probe.Ask("idle 100"), "idle 0");
    // The first writes may still be accepted by the local socket; repeating them with pauses makes
    // sure that some follow the peer's reset.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(m_probe.Ask("send BOMB\\n"), "sent") << "the process must survive a vanished peer";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(m_probe.Ask("idle 100"), "idle 0");
}

// The two builds report on different streams: Linux is checked by a prefix on standard error,
// Windows by the exact console lines.
struct ConnectFailure {
    const char* name;
    std::string host;
    const char* linuxErrorPrefix;    // on standard error
    const char* windowsConsoleLine;  // on standard output; empty when nothing
};

void PrintTo(const ConnectFailure& failure, std::ostream* out) {
    *out << failure.name;
}

// Does not use the shared fixture, because these cases need a port without a listener.
class FailedConnect : public ::testing::TestWithParam<ConnectFailure> {};

TEST_P(FailedConnect, ReturnsFalseAndReportsAsThePlatformDoes) {
    const ConnectFailure& failure = GetParam();
    std::string port;
    {
        // The listener lives only in this scope; its port is free again, and so refuses
        // connections, by the time the probe tries it.
        LoopbackListener closedSoon;
        port = closedSoon.PortText();
    }
    Probe probe;
    ASSERT_TRUE(probe.Start()) << probe.Errors();
    EXPECT_EQ(probe.Ask("connect " + failure.host + " " + port), "connect 0");
    EXPECT_EQ(probe.Ask("idle 10"), "idle 0") << "an unconnected manager polls harmlessly";
    if (IsWindows()) {
        const std::string line = failure.windowsConsoleLine;
        // An empty expected line stands for no console output at all, not for one blank line.
        EXPECT_EQ(probe.Console(), line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    } else {
        EXPECT_EQ(probe.Errors().rfind(failure.linuxErrorPrefix, 0), 0u) << probe.Errors();
        EXPECT_TRUE(probe.Console().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedConnect,
    ::testing::Values(ConnectFailure{"Refused", "127.0.0.1", "connect: ", "Unable to connect to server!"},
                      ConnectFailure{"UnresolvableHost", "no-such-host.invalid", "getaddrinfo", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
