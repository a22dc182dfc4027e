// The messages between a bot's keeper and its warden, over a real socketpair.

#include "Sandbox/WardenChannel.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace Arena {
namespace {

/// Both ends of a fresh channel, closed with the object.
class Channel {
public:
    // SOCK_SEQPACKET keeps each message whole and apart from the next, so one receive takes one
    // message. A constructor cannot use the ASSERT macros, which return a value-less return, so a
    // failure is recorded and the test goes on.
    Channel() {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_ends) != 0) {
            ADD_FAILURE() << std::strerror(errno);
        }
    }
    ~Channel() {
        for (const int end : m_ends) {
            if (end >= 0) {
                close(end);
            }
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Keeper() const { return m_ends[0]; }
    int Warden() const { return m_ends[1]; }
    void CloseWarden() {
        close(m_ends[1]);
        // Marks the end as closed; otherwise the destructor would close the number a second time,
        // when it may already belong to another descriptor.
        m_ends[1] = -1;
    }

private:
    // The socketpair is symmetric and the index just fixes the roles: 0 is the keeper's end, 1 the
    // warden's.
    int m_ends[2] = {-1, -1};
};

// Counts the entries of /proc/self/fd without "." and "..". The descriptor that opendir itself
// holds is counted too, so a result is one too high; that cancels out when two results are
// compared, which is the way to use it.
int OpenDescriptors() {
    int count = 0;
    DIR* const folder = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(folder)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(folder);
    return count;
}

using Kind = WardenMessageKind;

TEST(WardenChannel, EveryMessageComesThroughAsSent) {
    // The values try the edges of the 64-bit field: zero, all bits set, and eight different bytes
    // that would show a swapped order. The last packs two numbers into one: 0x7F000001 moved up 16
    // bits with 54321 (0xD431) below it gives 0x7F000001D431, more than 32 bits can hold.
    const std::vector<WardenMessage> messages = {
        {Kind::STARTED, WardenLimit::NONE, 0},
        {Kind::STARTED, WardenLimit::NONE, ENOENT},
        {Kind::CONNECT, WardenLimit::NONE, 0},
        {Kind::ENDED, WardenLimit::NONE, 0x0900},
        {Kind::LIMIT, WardenLimit::MEMORY, 0xFFFF'FFFF'FFFF'FFFFULL},
        {Kind::LIMIT, WardenLimit::DISK_BYTES, 0x0102'0304'0506'0708ULL},
        {Kind::LIMIT, WardenLimit::DISK_FILES, 10001},
        {Kind::CONNECTION, WardenLimit::NONE, ECONNREFUSED},
        {Kind::TERMINATE, WardenLimit::NONE, 0},
        {Kind::BOT, WardenLimit::NONE, 4194304},
        {Kind::CONNECTED, WardenLimit::NONE, (0x7F000001ULL << 16) | 54321},
    };
    Channel channel;
    for (const WardenMessage& sent : messages) {
        SCOPED_TRACE(static_cast<char>(sent.kind));
        unsigned char wire[kWardenMessageBytes];
        // Tries encoding and decoding without the socket first, so a failure here points at the
        // layout and not at the transport.
        EncodeWardenMessage(sent, wire);
        const WardenMessage decoded = DecodeWardenMessage(wire);
        EXPECT_EQ(decoded.kind, sent.kind);
        EXPECT_EQ(decoded.limit, sent.limit);
        EXPECT_EQ(decoded.value, sent.value);
        ASSERT_TRUE(SendWardenMessage(channel.Warden(), sent));
        WardenMessage received;
        // Starts at something other than -1, so the check below proves that the call itself
        // reported that no descriptor came.
        int descriptor = 7;
        ASSERT_TRUE(ReceiveWardenMessage(channel.Keeper(), received, descriptor));
        EXPECT_EQ(descriptor, -1);
        EXPECT_EQ(received.kind, sent.kind);
        EXPECT_EQ(received.limit, sent.limit);
        EXPECT_EQ(received.value, sent.value);
    }
}

// The keeper and the arena read the same bytes from a pipe: the layout is
// fixed, whatever the struct's padding or the machine's byte order.
TEST(WardenChannel, TheWireFormIsKindLimitAndValueLittleEndian) {
    unsigned char wire[kWardenMessageBytes];
    EncodeWardenMessage({Kind::LIMIT, WardenLimit::DISK_BYTES, 0x0102'0304'0506'0708ULL}, wire);
    // The lowest byte of the value, 08, comes first and the highest, 01, last, after one letter
    // each for the kind and the limit.
    const unsigned char expected[kWardenMessageBytes] = {'L', 'B', 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(wire, expected, sizeof wire), 0);
}

TEST(WardenChannel, PassesADescriptorThatStillWorksAndClosesOnExec) {
    Channel channel;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_TRUE(SendWardenMessage(channel.Keeper(), {Kind::CONNECTION, WardenLimit::NONE, 0}, pipeEnds[1]));
    // With the test's own copy closed, the descriptor that was passed is the one write end left,
    // so the write below can reach the pipe through nothing else.
    close(pipeEnds[1]);
    WardenMessage received;
    int descriptor = -1;
    ASSERT_TRUE(ReceiveWardenMessage(channel.Warden(), received, descriptor));
    EXPECT_EQ(received.kind, Kind::CONNECTION);
    ASSERT_GE(descriptor, 0);
    // pipe() sets no close-on-exec flag, and the flag does not travel with a descriptor, so the
    // receiving side must have set it. Without it a program started later would inherit the
    // descriptor.
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(write(descriptor, "hi", 2), 2);
    close(descriptor);
    // Three zeroed bytes for two expected ones: the spare zero ends the string for the comparison.
    char got[3] = {};
    EXPECT_EQ(read(pipeEnds[0], got, sizeof got), 2);
    EXPECT_STREQ(got, "hi");
    close(pipeEnds[0]);
}

/// Sends `bytes` raw, with `attached` descriptors, as a peer that does not
/// speak the protocol might.
void SendRaw(int channel, const std::string& bytes, const std::vector<int>& attached) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    // Has room for four descriptors, so callers must not attach more. The alignment lets the
    // buffer be read as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (!attached.empty()) {
        header.msg_control = control;
        // CMSG_SPACE counts the padding after the data and CMSG_LEN does not. For three
        // descriptors on 64-bit Linux that is 32 bytes against 16 + 12 = 28; the buffer's length
        // takes the first, the header's own length the second.
        header.msg_controllen = CMSG_SPACE(attached.size() * sizeof(int));
        cmsghdr* const descriptors = CMSG_FIRSTHDR(&header);
        descriptors->cmsg_level = SOL_SOCKET;
        descriptors->cmsg_type = SCM_RIGHTS;
        descriptors->cmsg_len = CMSG_LEN(attached.size() * sizeof(int));
        std::memcpy(CMSG_DATA(descriptors), attached.data(), attached.size() * sizeof(int));
    }
    ASSERT_EQ(sendmsg(channel, &header, 0), static_cast<ssize_t>(bytes.size()));
}

TEST(WardenChannel, RefusesMalformedDatagramsAndLeaksNoDescriptor) {
    struct Case {
        const char* what;
        std::string bytes;
        int attached;
        bool accepted;
    };
    const std::string message = std::string("C") + std::string(kWardenMessageBytes - 1, '\0');
    // A wrong length is refused with or without a descriptor. With the right length, a second
    // descriptor is tolerated and dropped, while three make the whole message refused.
    const std::vector<Case> cases = {
        {"one byte short", message.substr(1), 0, false},
        {"a single byte", "C", 1, false},
        {"one byte too many", message + "x", 0, false},
        {"far too long, with a descriptor", message + std::string(500, 'x'), 1, false},
        {"a message with three descriptors", message, 3, false},
        {"a message with one", message, 1, true},
        {"a message with two, the second unwanted", message, 2, true},
    };
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Channel channel;
        // Taken after the channel is open, so its two ends are in both counts and cancel out.
        const int before = OpenDescriptors();
        // The same descriptor is attached several times; the kernel gives the receiver a new
        // number for each copy, and each is one that could leak.
        SendRaw(channel.Warden(), c.bytes, std::vector<int>(static_cast<std::size_t>(c.attached), null));
        WardenMessage received;
        int descriptor = 7;
        errno = 0;
        const bool accepted = ReceiveWardenMessage(channel.Keeper(), received, descriptor);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_GE(descriptor, 0);
            // The accepted descriptor belongs to the caller, so it has to be closed here before
            // the counts can match.
            close(descriptor);
        } else {
            EXPECT_EQ(errno, EPROTO);
            EXPECT_EQ(descriptor, -1);
        }
        EXPECT_EQ(OpenDescriptors(), before) << "every descriptor that came is closed";
    }
    close(null);
}

TEST(WardenChannel, ReportsTheChannelsEnd) {
    Channel channel;
    const int keeper = channel.Keeper();
    // Without O_NONBLOCK the first receive would wait forever on the empty channel instead of
    // failing with EAGAIN.
    fcntl(keeper, F_SETFL, fcntl(keeper, F_GETFL) | O_NONBLOCK);
    WardenMessage received;
    int descriptor = 7;
    errno = 0;
    EXPECT_FALSE(ReceiveWardenMessage(keeper, received, descriptor));
    EXPECT_EQ(errno, EAGAIN) << "nothing yet";
    channel.CloseWarden();
    // Both an error and the channel's end return false, and errno alone tells them apart: the end
    // leaves it at 0. That works only if the caller clears it first, as here, where EAGAIN would
    // otherwise still be standing.
    errno = 0;
    EXPECT_FALSE(ReceiveWardenMessage(keeper, received, descriptor));
    EXPECT_EQ(errno, 0) << "the end, no error";
    EXPECT_EQ(descriptor, -1);
    // Sending to a closed peer fails without a SIGPIPE ending the sender.
    EXPECT_FALSE(SendWardenMessage(keeper, {Kind::TERMINATE, WardenLimit::NONE, 0}));
    EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace Arena
