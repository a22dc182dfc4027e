// Which process group holds the client end of a loopback connection, read
// from /proc.

#include "Server/SocketOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


namespace Arena {
namespace {

/// A loopback connection: the listening end accepted, the client end held
/// by a child in a process group of its own.
class HeldConnection {
public:
    explicit HeldConnection(const char* host) {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host, &address.sin_addr);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        // Port 0 let the kernel pick a free port at bind. Reading it back must come before the
        // fork, because the child connects using its copy of this address.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        m_child = fork();
        if (m_child == 0) {
            // Makes the child's pid its group id as well, which is why Group() can return m_child.
            // It runs before the byte is sent, so the group exists once the parent's read returns.
            setpgid(0, 0);
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                write(ready[1], "c", 1);
            }
            // Keeps the client end open until the destructor kills the child.
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        length = sizeof m_peer;
        m_accepted = accept(listener, reinterpret_cast<sockaddr*>(&m_peer), &length);
        length = sizeof m_local;
        getsockname(m_accepted, reinterpret_cast<sockaddr*>(&m_local), &length);
        close(listener);
    }
    ~HeldConnection() {
        kill(m_child, SIGKILL);
        // Reaps the killed child so that no zombie is left behind.
        waitpid(m_child, nullptr, 0);
        close(m_accepted);
    }
    // A copy would kill the same child and close the same descriptor a second time.
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    pid_t Group() const { return m_child; }
    // The client's end of the connection, as filled in by accept; Local() is the accepted end.
    const sockaddr_in& Peer() const { return m_peer; }
    const sockaddr_in& Local() const { return m_local; }

private:
    pid_t m_child = -1;
    int m_accepted = -1;
    sockaddr_in m_peer{};
    sockaddr_in m_local{};
};

TEST(SocketOwner, NamesTheGroupThatHoldsTheClientEnd) {
    HeldConnection connection("127.0.94.1");
    const SocketOwner owner = FindSocketOwner(connection.Peer(), connection.Local(), {connection.Group()});
    EXPECT_TRUE(owner.known);
    EXPECT_EQ(owner.group, connection.Group());
    // With only a different group on the list, the owner still counts as known but no group is
    // named.
    const SocketOwner other = FindSocketOwner(connection.Peer(), connection.Local(), {connection.Group() + 100000});
    EXPECT_TRUE(other.known);
    EXPECT_EQ(other.group, std::nullopt);
}

}  // namespace
}  // namespace Arena
