/*
 * Runs the real warden as a separate process and judges it from outside, by its channel messages,
 * its exit status, its standard error and the files its bot leaves behind. Most tests start a
 * small shell or Python bot in a SandboxedWarden, take the STARTED message first, since Started()
 * fails on any other kind, and then play the keeper: they wait for ENDED or LIMIT, answer CONNECT,
 * and send TERMINATE. The bot's folder is visible on both sides, so a bot reports by writing a
 * file there. The last test starts the warden without bubblewrap to see it refuse.
 */
#include "Sandbox/Warden.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "Sandbox/SandboxedWarden.h"
#include "TestSupport/ChildProcess.h"

namespace Arena {
namespace {

using namespace std::chrono_literals;
using SandboxTest::Limits;
using SandboxTest::SandboxedWarden;
using TestSupport::ReadFile;
using Kind = WardenMessageKind;

/// The sandbox is the arena's only fence around a bot it did not write:
/// where bubblewrap is missing or cannot make namespaces, these tests fail.
#define ASSERT_STARTED(sandbox, expected)                                                            \
    do {                                                                                             \
        const std::optional<std::uint64_t> started = (sandbox).Started();                            \
        ASSERT_TRUE(started) << "no sandbox came up (is bubblewrap installed, and may this user "     \
                                "make namespaces?): "                                                \
                             << (sandbox).Errors();                                                  \
        ASSERT_EQ(*started, static_cast<std::uint64_t>(expected)) << std::strerror(static_cast<int>(*started)); \
    } while (false)

// The shell is the bot's first process, so the ENDED message tells how the shell ended, not a
// program it ran in the background.
std::vector<std::string> Shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

// python3 has no folder in its name, so it is looked up on the PATH that SandboxedWarden sets, not
// on the tests' own.
std::vector<std::string> Python(const std::string& script) {
    return {"python3", "-c", script};
}

/// Waits until `file` holds a whole line; its text, or empty after 10 s.
std::string WaitForLine(const std::filesystem::path& file) {
    const auto deadline = SandboxTest::Clock::now() + 10s;
    while (SandboxTest::Clock::now() < deadline) {
        const std::string text = ReadFile(file);
        // The bot may be caught between creating the file and filling it. Waiting for the newline
        // keeps a half-written "1" from being taken for "19".
        if (!text.empty() && text.back() == '\n') {
            return text;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Callers compare the text with what they expect or parse it, so running out of time shows up
    // there as a failure.
    return {};
}

TEST(Warden, ReportsWhetherTheBotWasStarted) {
    struct Case {
        const char* what;
        std::vector<std::string> command;
        int error;
    };
    // STARTED carries an errno value, with 0 for a bot that runs. /dev/null exists but cannot be
    // executed, so it gives EACCES where a missing file gives ENOENT.
    const std::vector<Case> cases = {
        {"a program that runs", {"/bin/true"}, 0},
        {"a program found on PATH", {"true"}, 0},
        {"a missing program", {"/no/such/bot"}, ENOENT},
        {"a name on no PATH folder", {"no-such-bot-anywhere"}, ENOENT},
        {"a file that is no program", {"/dev/null"}, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxedWarden sandbox(c.command);
        ASSERT_STARTED(sandbox, c.error);
        // The warden must still be there to take the message, even when its bot could not be
        // started. That failure is told by STARTED alone; the exit status is 0 in each case.
        ASSERT_TRUE(sandbox.Send(Kind::TERMINATE));
        const std::optional<int> status = sandbox.Wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

TEST(Warden, ReportsHowTheBotEndedAndGoesOnForWhatItLeftRunning) {
    struct Case {
        const char* what;
        const char* script;
        bool exited;
        int code;  ///< the exit code or the signal
    };
    // In the last case the shell puts a child in the background and exits at once, so ENDED comes
    // about 0.3 s before the child writes its file.
    const std::vector<Case> cases = {
        {"an exit code", "exit 3", true, 3},
        {"a signal", "kill -KILL $$", false, SIGKILL},
        {"a child left behind", "(sleep 0.3; echo later > later.txt) & exit 0", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxedWarden sandbox(Shell(c.script));
        ASSERT_STARTED(sandbox, 0);
        const std::optional<WardenMessage> ended = sandbox.NextOf(Kind::ENDED);
        ASSERT_TRUE(ended);
        // The value is a raw wait status, to be taken apart with the wait macros: exit 3 arrives
        // as 3 << 8 = 768, death by SIGKILL as 9.
        const int status = static_cast<int>(ended->value);
        if (c.exited) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.code) << status;
        }
        // Here running out of time is the success. Wait() then leaves the process unreaped, so the
        // later call can still collect it.
        EXPECT_FALSE(sandbox.Wait(50ms)) << "the warden outlives the bot's first process";
        if (std::string(c.what) == "a child left behind") {
            // The file appears only if the child was left alone when the bot's first process
            // ended.
            EXPECT_EQ(WaitForLine(sandbox.Folder() / "later.txt"), "later\n");
        }
        sandbox.Send(Kind::TERMINATE);
        EXPECT_TRUE(sandbox.Wait());
    }
}

/// A loopback listener standing for the arena outside: each connection is
/// read to its end, then answered with "echo:" and what it sent, and closed.
class EchoServer {
public:
    // The port stays 0 in the address, so the kernel picks a free one at bind; getsockname then
    // writes the chosen port back into m_address, where Connect() finds it. The thread starts
    // last, when the listener is ready.
    EchoServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.3", &m_address.sin_addr);
        socklen_t length = sizeof m_address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0 ||
            listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_address), &length)) {
            throw std::runtime_error("cannot listen on 127.0.0.3");
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        // The order matters: shutdown wakes the thread from its poll, join waits until it has left
        // the listener alone, and only then is the descriptor closed. Closed earlier, its number
        // could be reused while the thread still polls it.
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

    /// A connection to the server, as the keeper opens one for CONNECT.
    int Connect() const {
        const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0) {
            close(connection);
            return -1;
        }
        return connection;
    }

private:
    void Serve() {
        for (;;) {
            pollfd wait{m_listener, POLLIN, 0};
            // Ten seconds without a connection also end the thread. After the destructor's
            // shutdown it leaves either here or at the failing accept below.
            if (poll(&wait, 1, 10'000) != 1 || (wait.revents & POLLIN) == 0) {
                return;
            }
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::string received;
            char buffer[16384];
            // recv returns 0 only once the sender's half has ended. If the warden did not pass on
            // the bot's half-close, this loop would go on waiting and no answer would be sent.
            for (ssize_t got = 0; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
                received.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string answer = "echo:" + received;
            for (std::size_t sent = 0; sent < answer.size();) {
                // send may take just part of a large answer, hence the loop. MSG_NOSIGNAL turns a
                // vanished peer into an error; a SIGPIPE would end the whole test program.
                const ssize_t count = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(count);
            }
            close(connection);
        }
    }

    int m_listener = -1;
    // Complete before the thread starts and not changed after that, so Connect() can read it
    // without a lock.
    sockaddr_in m_address{};
    std::thread m_thread;
};

// Each connection half-closes after its lines, so an answer proves both that
// the end was passed on and that bytes still flow back after it; the second
// is refused by the arena, the fourth carries more than any buffer holds.
TEST(Warden, RelaysTheBotsConnectionsToTheArenaOutside) {
    // The bot opens its connections one after another, so the CONNECT messages come in the order
    // of `index`. Connecting stands outside the try, so even the refused connection must first be
    // accepted inside the sandbox. An error and an empty answer both end up as "closed", whichever
    // way the bot meets the refusal. The fourth answer is compared inside the bot and reported as
    // "big True", which keeps a megabyte out of the file.
    const std::string bot = R"(
import socket
results = []
for index in range(4):
    sent = b"x" * 1000000 if index == 3 else b"line %d\n" % index
    s = socket.create_connection(("127.0.0.1", 54321), timeout=10)
    data = b""
    # A refused connection is reset, perhaps before the bot is done writing.
    try:
        s.sendall(sent)
        s.shutdown(socket.SHUT_WR)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        data = b""
    s.close()
    if index == 3:
        results.append("big " + str(data == b"echo:" + sent))
    else:
        results.append(data.decode() or "closed")
open("relay.txt", "w").write("|".join(results) + "\n")
)";
    EchoServer server;
    SandboxedWarden sandbox(Python(bot));
    ASSERT_STARTED(sandbox, 0);
    int connects = 0;
    // Plays the keeper until the bot has ended. Any message other than CONNECT before that, such
    // as a LIMIT, fails the test.
    for (;;) {
        const std::optional<WardenMessage> message = sandbox.Next();
        ASSERT_TRUE(message) << sandbox.Errors();
        if (message->kind == Kind::ENDED) {
            EXPECT_EQ(message->value, 0U) << sandbox.Errors();
            break;
        }
        ASSERT_EQ(message->kind, Kind::CONNECT);
        // The count is compared before it goes up, so 1 means the second connection, the one with
        // index 1 in the bot.
        if (connects++ == 1) {
            ASSERT_TRUE(sandbox.Send(Kind::CONNECTION, ECONNREFUSED));
            continue;
        }
        const int outside = server.Connect();
        ASSERT_GE(outside, 0) << std::strerror(errno);
        ASSERT_TRUE(sandbox.Send(Kind::CONNECTION, 0, outside));
        // Sending gave the warden a descriptor of its own. Kept open here, this copy would hold
        // the connection open after the warden closed its one.
        close(outside);
    }
    EXPECT_EQ(connects, 4);
    // Each small answer repeats the newline the bot sent, which is why newlines stand before the
    // separators.
    EXPECT_EQ(ReadFile(sandbox.Folder() / "relay.txt"), "echo:line 0\n|closed|echo:line 2\n|big True\n");
}

TEST(Warden, StopsTheBotAtALimitAndSaysWhy) {
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    struct Case {
        const char* what;
        std::vector<std::string> command;
        WardenLimit limit;
        const char* note;  ///< part of the line for the bot's author
    };
    // Three processes each well under the memory limit, over it together.
    const std::string memoryHog = R"(
import os, time
for _ in range(3):
    if os.fork() == 0:
        hog = bytearray(b"\x01") * (60 * 1024 * 1024)
        time.sleep(10)
        os._exit(0)
time.sleep(10)
)";
    std::string deep = "mkdir -p d";
    // Makes 41 folders, one inside the other. That is far below the limit of 500 entries, so this
    // case can reach its limit by depth alone.
    for (int level = 0; level < 40; ++level) {
        deep += "/d";
    }
    // Each bot goes clearly over one limit: 3 x 60 MiB = 180 MiB of memory against 128, 20,000,000
    // bytes on disk against 8 MiB = 8,388,608, and 600 files against 500. /tmp and /dev/shm have
    // their own cases because they are measured as separate folders. The sleeps keep the bots
    // alive, so that the warden and not the script's own end stops them.
    const std::vector<Case> cases = {
        {"memory of several processes", Python(memoryHog), WardenLimit::MEMORY, "of memory together"},
        {"bytes in the bot's folder", Shell("head -c 20000000 /dev/zero > big.bin; sleep 10"),
         WardenLimit::DISK_BYTES, "of disk"},
        {"bytes in /tmp", Shell("head -c 20000000 /dev/zero > /tmp/big.bin; sleep 10"), WardenLimit::DISK_BYTES,
         "of disk"},
        {"bytes in /dev/shm", Shell("head -c 20000000 /dev/zero > /dev/shm/big.bin; sleep 10"),
         WardenLimit::DISK_BYTES, "of disk"},
        {"files", Shell("mkdir many; i=0; while [ $i -lt 600 ]; do : > many/$i; i=$((i+1)); done; sleep 10"),
         WardenLimit::DISK_FILES, "files and folders"},
        {"folders deeper than the walk goes", Shell(deep + "; sleep 10"), WardenLimit::DISK_FILES, "nest deeper"},
    };
    Limits limits;
    limits.memoryBytes = 128 * kMegabyte;
    limits.diskBytes = 8 * kMegabyte;
    limits.diskFiles = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxedWarden sandbox(c.command, limits);
        ASSERT_STARTED(sandbox, 0);
        // NextOf throws away what it skips, so asking for LIMIT before ENDED also demands that
        // they come in that order.
        const std::optional<WardenMessage> limit = sandbox.NextOf(Kind::LIMIT);
        ASSERT_TRUE(limit) << sandbox.Errors();
        EXPECT_EQ(limit->limit, c.limit);
        // For memory and bytes the value is the amount measured, which must lie above the limit.
        // The count of files gets no such check: the nested folders meet that limit with just 41
        // entries.
        if (c.limit == WardenLimit::MEMORY) {
            EXPECT_GT(limit->value, limits.memoryBytes);
        } else if (c.limit == WardenLimit::DISK_BYTES) {
            EXPECT_GT(limit->value, limits.diskBytes);
        }
        const std::optional<WardenMessage> ended = sandbox.NextOf(Kind::ENDED);
        ASSERT_TRUE(ended);
        const int status = static_cast<int>(ended->value);
        // The bot must die by SIGKILL, which a program can neither catch nor ignore.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // The warden shares its standard error with the bot, so this line lands where the bot's
        // author reads the bot's own output.
        EXPECT_NE(sandbox.Errors().find("[arena: "), std::string::npos) << sandbox.Errors();
        EXPECT_NE(sandbox.Errors().find(c.note), std::string::npos) << sandbox.Errors();
        sandbox.Send(Kind::TERMINATE);
        EXPECT_TRUE(sandbox.Wait());
    }
}

// A link to / followed, a sparse file counted at its length or a file counted
// once per name would each put this bot over its limits.
TEST(Warden, CountsNeitherWhatALinkLeadsToNorHolesNorNamesTwice) {
    Limits limits;
    limits.diskBytes = 8 * 1024 * 1024;
    limits.diskFiles = 50;
    // The data file is 3,000,000 bytes. Counted once it fits in 8,388,608; counted under each of
    // its four names it would be 12,000,000. The sparse file is 1 GiB long but takes up almost no
    // disk. The sleep keeps all of it in place for a while, so the warden has time to measure it.
    SandboxedWarden sandbox(Shell(
        "ln -s / root; ln -s /tmp tmp; truncate -s 1G sparse; head -c 3000000 /dev/zero > data;"
        "ln data data2; ln data data3; ln data data4; sleep 0.5"), limits);
    ASSERT_STARTED(sandbox, 0);
    // Takes the very next message instead of skipping to ENDED, so a LIMIT sent before the end is
    // caught.
    const std::optional<WardenMessage> next = sandbox.Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, Kind::ENDED) << "limit " << static_cast<char>(next->limit) << " at " << next->value;
    EXPECT_EQ(next->value, 0U) << sandbox.Errors();
}

TEST(Warden, HoldsAForkBombAtTheProcessLimit) {
    Limits limits;
    limits.processes = 20;
    // The bot tries 200 forks, far more than allowed, and each child sleeps to keep its place
    // taken. The first fork that fails ends the loop, and the bot writes down how many had worked
    // and the errno.
    SandboxedWarden sandbox(Python(R"(
import os, time
forks = 0
try:
    while forks < 200:
        if os.fork() == 0:
            time.sleep(10)
            os._exit(0)
        forks += 1
except OSError as error:
    open("forks.txt", "w").write("%d %d\n" % (forks, error.errno))
time.sleep(10)
)"), limits);
    ASSERT_STARTED(sandbox, 0);
    // The bot itself is the first of its processes.
    EXPECT_EQ(WaitForLine(sandbox.Folder() / "forks.txt"), "19 " + std::to_string(EAGAIN) + "\n");
    sandbox.Send(Kind::TERMINATE);
    // The bot and its 19 children are still asleep at this point, so a quick and clean exit shows
    // that the warden cleared them all away.
    const std::optional<int> status = sandbox.Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

/// A bot that counts how often it was continued after a stop, then spins in
/// `spinners` processes started by `spin` until one second has passed; each
/// spinner adds its CPU time to cpu.txt. It writes "CPU-SECONDS CONTINUED" to
/// share.txt.
std::string SpinningBot(int spinners, const std::string& spin) {
    // The `spin` text goes in after the helpers, so its start() can use end, spin() and finish().
    // process_time() covers the calling process without its children, so the lines in cpu.txt add
    // up without counting time twice. The extra 0.3 s lets late spinners write their line.
    // Children inherit the handler, but their counts die with them: `continued` is that of the
    // first process alone.
    return R"(
import os, signal, time
continued = 0
def count(number, frame):
    global continued
    continued += 1
signal.signal(signal.SIGCONT, count)
end = time.monotonic() + 1.0
def spin(until):
    while time.monotonic() < until:
        pass
def finish():
    with open("cpu.txt", "a") as out:
        out.write("%f\n" % time.process_time())
)" + spin + R"(
for _ in range()" + std::to_string(spinners) + R"():
    if os.fork() == 0:
        start()
        os._exit(0)
while time.monotonic() < end + 0.3:
    time.sleep(0.05)
used = sum(float(line) for line in open("cpu.txt"))
open("share.txt", "w").write("%f %d\n" % (used, continued))
time.sleep(10)
)";
}

// The spinners must get about their share, however they come and go: the
// time of ended processes is remembered, whether their parent in the bot
// waited for them or the warden reaped them as orphans.
TEST(Warden, HoldsSpinnersToTheirShareOfTheCpu) {
    struct Case {
        const char* what;
        const char* spin;  ///< defines start(), run in each spinner process
    };
    // The second and third bots replace a spinner about every 0.02 s, up to 50 times a second in
    // each chain, so a sum over living processes would miss nearly all of the time used. In the
    // third, the process in between exits at once, so the bot never waits for the spinner itself;
    // the sleep there keeps the chain from starting spinners without pause.
    const std::vector<Case> cases = {
        {"four spinning processes", "def start():\n    spin(end)\n    finish()\n"},
        {"four chains of short-lived spinners",
         "def start():\n"
         "    while time.monotonic() < end:\n"
         "        if os.fork() == 0:\n"
         "            spin(min(end, time.monotonic() + 0.02))\n"
         "            finish()\n"
         "            os._exit(0)\n"
         "        os.wait()\n"},
        {"four chains of orphaned spinners",
         "def start():\n"
         "    while time.monotonic() < end:\n"
         "        if os.fork() == 0:\n"
         "            if os.fork() == 0:\n"
         "                spin(min(end, time.monotonic() + 0.02))\n"
         "                finish()\n"
         "            os._exit(0)\n"
         "        os.wait()\n"
         "        time.sleep(0.02)\n"},
    };
    Limits limits;
    // Half a core. The bots spin for about one second, so the CPU seconds they add up can be read
    // as cores, with 0.5 as the aim.
    limits.cpuMillicores = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxedWarden sandbox(Python(SpinningBot(4, c.spin)), limits);
        ASSERT_STARTED(sandbox, 0);
        std::istringstream share(WaitForLine(sandbox.Folder() / "share.txt"));
        double cores = 0;
        int continued = 0;
        // This also fails when WaitForLine ran out of time, as nothing can be read from an empty
        // text.
        ASSERT_TRUE(share >> cores >> continued) << sandbox.Errors();
        // Unthrottled they would use at least two cores on any machine that runs this.
        EXPECT_GT(cores, 0.2);
        // The two bounds leave room around 0.5 for a busy machine: above 0.8 the throttle does not
        // hold, below 0.2 it holds too hard.
        EXPECT_LT(cores, 0.8);
        // A process cannot notice being stopped, but it can catch the SIGCONT that follows; one of
        // those is proof of a stop.
        EXPECT_GT(continued, 0) << "the bot was never stopped";
    }
}

TEST(Warden, NeverStopsABotWithinItsShare) {
    struct Case {
        const char* what;
        const char* work;
    };
    // The first bot works 1 ms in about 11, roughly 9 % of a core. The second uses one core
    // without pause for half a second, which is the full share and must still count as within it.
    const std::vector<Case> cases = {
        {"a bot that answers within a millisecond a tick",
         "for _ in range(100):\n    spin(time.monotonic() + 0.001)\n    time.sleep(0.01)\n"},
        {"a bot that keeps one core busy", "spin(time.monotonic() + 0.5)\n"},
    };
    Limits limits;
    // One whole core.
    limits.cpuMillicores = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxedWarden sandbox(Python(std::string(R"(
import signal, time
continued = 0
def count(number, frame):
    global continued
    continued += 1
signal.signal(signal.SIGCONT, count)
def spin(until):
    while time.monotonic() < until:
        pass
)") + c.work + "open('continued.txt', 'w').write('%d\\n' % continued)\n"),
                                limits);
        ASSERT_STARTED(sandbox, 0);
        const std::optional<WardenMessage> ended = sandbox.NextOf(Kind::ENDED);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->value, 0U) << sandbox.Errors();
        // ENDED has already come, so the file is complete and can be read without waiting. Any
        // SIGCONT would mean that the throttle had stopped the bot.
        EXPECT_EQ(ReadFile(sandbox.Folder() / "continued.txt"), "0\n");
    }
}

// Whatever tells the warden to end, every process gets the terminate signal:
// one that left the bot's session, and one the throttle holds stopped; the
// warden waits for both to finish and exits cleanly.
TEST(Warden, EndsEveryProcessHoweverItIsToldTo) {
    enum class Trigger { MESSAGE, SIGNAL, CHANNEL_END };
    const std::vector<std::pair<const char*, Trigger>> cases = {
        {"TERMINATE", Trigger::MESSAGE},
        {"the terminate signal", Trigger::SIGNAL},
        {"the end of the channel", Trigger::CHANNEL_END},
    };
    Limits limits;
    // A tenth of a core, so the endless loop of the spinner is held stopped for most of the time.
    // A stopped process does not act on a terminate signal until it is continued, so spinner.txt
    // needs the warden to continue it as well.
    limits.cpuMillicores = 100;
    // setsid takes the first process out of the bot's session, so a signal to that session would
    // miss it. Its trap needs 0.2 s, which a warden that exits too early would cut short. Both
    // scripts write their "-up" file after setting the trap, so the test can tell when a signal
    // will be caught.
    const std::string bot =
        "( setsid sh -c 'trap \"sleep 0.2; echo daemon > daemon.txt; exit 0\" TERM; echo > daemon-up.txt;"
        " while :; do sleep 0.05; done' & );"
        "sh -c 'trap \"echo spinner > spinner.txt; exit 0\" TERM; echo > spinner-up.txt; while :; do :; done' &"
        "sleep 100";
    for (const auto& [what, trigger] : cases) {
        SCOPED_TRACE(what);
        SandboxedWarden sandbox(Shell(bot), limits);
        ASSERT_STARTED(sandbox, 0);
        // A bare echo writes an empty line, so the newline alone is the sign. Ending the warden
        // before both signs are there could kill a script that has no trap yet.
        ASSERT_EQ(WaitForLine(sandbox.Folder() / "daemon-up.txt"), "\n");
        ASSERT_EQ(WaitForLine(sandbox.Folder() / "spinner-up.txt"), "\n");
        switch (trigger) {
            case Trigger::MESSAGE:
                ASSERT_TRUE(sandbox.Send(Kind::TERMINATE));
                break;
            case Trigger::SIGNAL: {
                // The warden is bwrap's one child, and the signal goes to it directly, so this
                // case tests the warden's own handling and not what bwrap does with a signal.
                const std::vector<pid_t> warden = ChildrenOf(sandbox.Bwrap());
                ASSERT_EQ(warden.size(), 1U);
                ASSERT_EQ(kill(warden[0], SIGTERM), 0);
                break;
            }
            case Trigger::CHANNEL_END:
                sandbox.CloseChannel();
                break;
        }
        const std::optional<int> status = sandbox.Wait();
        ASSERT_TRUE(status) << "the warden did not end";
        EXPECT_EQ(*status, 0);
        // Reads without waiting: once the warden has exited, both traps must have finished, and a
        // file missing now means that it did not wait.
        EXPECT_EQ(ReadFile(sandbox.Folder() / "daemon.txt"), "daemon\n");
        EXPECT_EQ(ReadFile(sandbox.Folder() / "spinner.txt"), "spinner\n");
    }
}

/// Runs the warden outside any sandbox; its exit status and standard error.
std::pair<int, std::string> RunDirectly(const std::vector<std::string>& arguments) {
    TempDirectory directory;
    const std::filesystem::path errors = directory.Path() / "stderr.txt";
    // The pointers lead into the caller's strings, which stay alive until execv has copied them;
    // the casts are there because execv takes non-const pointers.
    std::vector<char*> argv = {const_cast<char*>(WARDEN_PROGRAM)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves the child without running the exit handlers
        // it shares with the test program, and 127 differs from the 2 that the cases expect.
        _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return {status, ReadFile(errors)};
}

TEST(Warden, RefusesBadArgumentsAndAnyPlaceButTheFirstOfItsOwnPidNamespace) {
    // Stops before the "--", so each case below can add its own ending. --cpu has to stay last,
    // because one case replaces it through back().
    const std::vector<std::string> valid = {"--listen=127.0.0.1:54321", "--processes=8", "--memory=1000000",
                                            "--disk-bytes=1000000", "--disk-files=10", "--cpu=0"};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* says;
    };
    std::vector<std::string> outside = valid;
    outside.insert(outside.end(), {"--", "/bin/true"});
    std::vector<std::string> noProgram = valid;
    noProgram.push_back("--");
    std::vector<std::string> badCpu = valid;
    badCpu.back() = "--cpu=-5";
    badCpu.insert(badCpu.end(), {"--", "/bin/true"});
    // All four run outside a PID namespace, yet only the one with flawless arguments is told so.
    // The arguments are therefore checked first, and the place after them.
    const std::vector<Case> cases = {
        {"outside a PID namespace", outside, "first process of a PID namespace"},
        {"no program", noProgram, "missing the program"},
        {"a negative share", badCpu, "bad value in --cpu=-5"},
        {"no options", {"--", "/bin/true"}, "missing --listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [status, errors] = RunDirectly(c.arguments);
        // Both kinds of refusal use exit code 2, so the text on standard error is what tells them
        // apart.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace Arena
