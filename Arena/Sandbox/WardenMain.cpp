#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Sandbox/Warden.h"
#include "Sandbox/WardenChannel.h"
#include "Sandbox/WardenOptions.h"

namespace {

constexpr char kUsage[] =
    "usage: arena-warden --listen=HOST:PORT --processes=N --memory=BYTES --disk-bytes=BYTES --disk-files=N "
    "--cpu=MILLICORES [--measure=DIR]... -- PROGRAM [ARG...]\n";

}  // namespace

int main(int argc, char** argv) {
    // First of all: the bot runs as the same user, and must not trace the
    // warden, read its memory or take its descriptors.
    prctl(PR_SET_DUMPABLE, 0);
    Arena::WardenOptions options;
    std::string error;
    if (!Arena::ParseWardenOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "arena-warden: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (getpid() != 1) {
        // It ends the bot by signalling every process it can see, which
        // outside a PID namespace of its own would be all of its user's.
        std::fprintf(stderr,
                     "arena-warden: runs only as the first process of a PID namespace of its own (it is pid %d); "
                     "the arena starts it under bwrap --unshare-pid --as-pid-1\n",
                     static_cast<int>(getpid()));
        return 2;
    }
    struct stat channel {};
    if (fstat(Arena::kWardenChannelDescriptor, &channel) != 0 || !S_ISSOCK(channel.st_mode)) {
        std::fprintf(stderr, "arena-warden: descriptor %d is not the keeper's channel\n",
                     Arena::kWardenChannelDescriptor);
        return 2;
    }
    // The bot inherits its standard streams and nothing else of the warden's.
    fcntl(Arena::kWardenChannelDescriptor, F_SETFD, FD_CLOEXEC);
    close_range(Arena::kWardenChannelDescriptor + 1, ~0U, 0);
    return Arena::Warden(options, Arena::kWardenChannelDescriptor).Run();
}
