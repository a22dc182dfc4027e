#pragma once

#include <cstddef>
#include <cstdint>

namespace Arena {

/// The warden is the first process inside a bot's sandbox. It talks to the
/// bot's keeper, outside the sandbox, over one AF_UNIX SOCK_SEQPACKET socket
/// it inherits as this descriptor: one message per datagram, each a
/// WardenMessage, some carrying a descriptor.
inline constexpr int kWardenChannelDescriptor = 3;

/// What a message says. Every function here is a plain system call wrapper,
/// safe in a freshly forked child of a threaded process.
enum class WardenMessageKind : std::uint8_t {
    // warden to keeper
    STARTED = 'S',  ///< the bot was executed (value 0) or its exec failed (value: the errno)
    CONNECT = 'C',  ///< the bot connected inside: open a connection to the arena for it
    ENDED = 'X',    ///< the bot's first process ended; value: its wait status
    LIMIT = 'L',    ///< a limit was hit and every bot process killed; see `limit` and `value`
    // keeper to warden
    CONNECTION = 'c',  ///< answers CONNECT in order: a connected socket attached, or none and value the errno
    TERMINATE = 'T',   ///< end every bot process (terminate signal now; the keeper kills later), then exit
    // keeper to arena, on its status pipe, beside ENDED and LIMIT passed on
    BOT = 'P',        ///< value: the pid of the process the keeper started (bubblewrap for a sandbox)
    CONNECTED = 'F',  ///< the keeper connected to the arena from IPv4 address A, port P: value (A << 16) | P
};

/// Which limit a LIMIT message reports.
enum class WardenLimit : std::uint8_t {
    NONE = 0,
    MEMORY = 'M',      ///< value: bytes resident in all the bot's processes together
    DISK_BYTES = 'B',  ///< value: bytes in the measured folders
    DISK_FILES = 'F',  ///< value: files and folders in the measured folders
};

struct WardenMessage {
    WardenMessageKind kind = WardenMessageKind::STARTED;
    WardenLimit limit = WardenLimit::NONE;
    std::uint64_t value = 0;
};

/// The fixed size of a message on the wire.
inline constexpr std::size_t kWardenMessageBytes = 10;

/// The wire form, the same on a pipe as on the channel.
void EncodeWardenMessage(const WardenMessage& message, unsigned char (&wire)[kWardenMessageBytes]);
WardenMessage DecodeWardenMessage(const unsigned char (&wire)[kWardenMessageBytes]);

/// Sends one message, with `descriptor` attached unless it is negative.
/// False when the channel is closed or failed (errno tells).
bool SendWardenMessage(int channel, const WardenMessage& message, int descriptor = -1);

/// Receives one message; an attached descriptor goes to `descriptor` (made
/// close-on-exec), else -1 is stored there. False at the channel's end or on
/// an error (errno tells; EAGAIN on a non-blocking channel with nothing to read);
/// a malformed datagram counts as an error (EPROTO).
bool ReceiveWardenMessage(int channel, WardenMessage& message, int& descriptor);

}  // namespace Arena
