/*
 * Turns warden messages into datagrams of a fixed size and back, with at most one descriptor
 * handed over beside each. Sending encodes into a local buffer; receiving first collects the
 * attached descriptors, then checks the datagram, and decodes only one of exactly the right size.
 * No state is kept between calls, and errno carries the reason for a failure.
 */
#include "Sandbox/WardenChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Arena {

// The wire form is fixed and independent of the struct's padding.
void EncodeWardenMessage(const WardenMessage& message, unsigned char (&wire)[kWardenMessageBytes]) {
    // One byte each for kind and limit, then eight for the value, lowest byte first on every
    // machine: 258 gives 2, 1 and six zeros.
    wire[0] = static_cast<unsigned char>(message.kind);
    wire[1] = static_cast<unsigned char>(message.limit);
    for (int byte = 0; byte < 8; ++byte) {
        wire[2 + byte] = static_cast<unsigned char>(message.value >> (8 * byte));
    }
}

WardenMessage DecodeWardenMessage(const unsigned char (&wire)[kWardenMessageBytes]) {
    WardenMessage message;
    // The byte is not compared with the known kinds, so a switch over the kind needs a default
    // branch.
    message.kind = static_cast<WardenMessageKind>(wire[0]);
    message.limit = static_cast<WardenLimit>(wire[1]);
    for (int byte = 0; byte < 8; ++byte) {
        // Widened before the shift, as shifts of up to 56 bits do not fit an int. The OR relies on
        // `value` starting at 0.
        message.value |= static_cast<std::uint64_t>(wire[2 + byte]) << (8 * byte);
    }
    return message;
}

// The receiver gets a duplicate of `descriptor`; the sender's own stays open and is still the
// caller's to close.
bool SendWardenMessage(int channel, const WardenMessage& message, int descriptor) {
    unsigned char wire[kWardenMessageBytes];
    EncodeWardenMessage(message, wire);
    iovec part{wire, sizeof wire};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (descriptor >= 0) {
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* attached = CMSG_FIRSTHDR(&header);
        attached->cmsg_level = SOL_SOCKET;
        attached->cmsg_type = SCM_RIGHTS;
        attached->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(attached), &descriptor, sizeof(int));
    }
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, whatever the process does about SIGPIPE.
        sent = sendmsg(channel, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof wire);
}

bool ReceiveWardenMessage(int channel, WardenMessage& message, int& descriptor) {
    descriptor = -1;
    // One byte more than a message, so that a longer datagram shows.
    unsigned char wire[kWardenMessageBytes + 1];
    iovec part{wire, sizeof wire};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = recvmsg(channel, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // 0 is the end of the channel and leaves errno untouched, so a caller that must tell it from
    // an error clears errno first.
    if (got <= 0) {
        return false;
    }
    for (cmsghdr* attached = CMSG_FIRSTHDR(&header); attached != nullptr;
         attached = CMSG_NXTHDR(&header, attached)) {
        if (attached->cmsg_level != SOL_SOCKET || attached->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // Only the first descriptor is wanted; any more are closed, not leaked.
        const std::size_t count = (attached->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        // The count comes from the length the kernel filled in. On 64-bit Linux, where the header
        // takes 16 bytes, a length of 20 means one descriptor and 24 means two.
        for (std::size_t index = 0; index < count; ++index) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(attached) + index * sizeof(int), sizeof(int));
            if (descriptor < 0) {
                descriptor = received;
            } else {
                close(received);
            }
        }
    }
    // Tested after the descriptors were collected, so that one attached to a refused datagram is
    // closed and the caller gets -1.
    if (got != static_cast<ssize_t>(kWardenMessageBytes) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        if (descriptor >= 0) {
            close(descriptor);
            descriptor = -1;
        }
        errno = EPROTO;
        return false;
    }
    // DecodeWardenMessage takes an array of exactly the message's size, and `wire` is one byte
    // longer.
    unsigned char exact[kWardenMessageBytes];
    std::memcpy(exact, wire, sizeof exact);
    message = DecodeWardenMessage(exact);
    return true;
}

}  // namespace Arena
