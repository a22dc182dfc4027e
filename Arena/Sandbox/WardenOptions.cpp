/*
 * Reads the warden's command line into WardenOptions: `--name=value` words up to the first "--",
 * then the bot's command. ParseWardenOptions looks each name up in a table whose entries check
 * their value and store it straight into `options`. Later steps catch required options that did
 * not appear and a missing command. The first problem ends the parsing with a reason in `error`,
 * and `options` may then be partly filled.
 */
#include "Sandbox/WardenOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <cstring>
#include <limits>
#include <string_view>

namespace Arena {

namespace {

constexpr int kMaxProcesses = 1 << 22;
// In thousandths of a core, so the most is 4096 cores.
constexpr int kMaxMillicores = 1000 * 4096;

// The whole text must be a number: "64k" stops at the k and fails, as do an empty text, a leading
// space or plus sign, and a number too large for the type. `value` may already be overwritten when
// the range test fails, so it counts only after true.
template <typename Number>
bool ParseNumber(std::string_view text, Number low, Number high, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && value >= low && value <= high;
}

template <typename Address>
void Store(const Address& address, WardenOptions& options) {
    // Stops the build if an address type outgrows the storage that the memcpy fills.
    static_assert(sizeof address <= sizeof options.listen);
    std::memcpy(&options.listen, &address, sizeof address);
    options.listenLength = sizeof address;
}

bool ParseListen(std::string_view text, WardenOptions& options) {
    // The last colon separates the port, since an IPv6 address has colons itself: "[::1]:4000"
    // gives the host "[::1]", whose brackets are removed below, and port 4000.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::uint16_t port = 0;
    if (!ParseNumber<std::uint16_t>(text.substr(colon + 1), 1, std::numeric_limits<std::uint16_t>::max(), port)) {
        return false;
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // inet_pton needs a terminated string, which a view into the argument is not. It takes numeric
    // addresses only, so a host name is refused.
    const std::string bare(host);
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    if (inet_pton(AF_INET, bare.c_str(), &ipv4.sin_addr) == 1) {
        Store(ipv4, options);
        return true;
    }
    if (inet_pton(AF_INET6, bare.c_str(), &ipv6.sin6_addr) == 1) {
        Store(ipv6, options);
        return true;
    }
    return false;
}

}  // namespace

bool ParseWardenOptions(const std::vector<std::string>& arguments, WardenOptions& options, std::string& error) {
    options = WardenOptions{};
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    struct Option {
        const char* name;
        const char* form;  ///< how the option is written, for a missing one; empty: optional
        // Stores the value itself and returns false to refuse it. A repeated option overwrites its
        // earlier value, except --measure, which adds a folder each time.
        std::function<bool(std::string_view)> parse;
        bool seen = false;
    };
    Option known[] = {
        {"--listen", "--listen=HOST:PORT", [&](std::string_view value) { return ParseListen(value, options); }},
        {"--processes", "--processes=N",
         [&](std::string_view value) { return ParseNumber(value, 1, kMaxProcesses, options.processes); }},
        {"--memory", "--memory=BYTES",
         [&](std::string_view value) { return ParseNumber<std::uint64_t>(value, 1, kMost, options.memoryBytes); }},
        {"--disk-bytes", "--disk-bytes=BYTES",
         [&](std::string_view value) { return ParseNumber<std::uint64_t>(value, 1, kMost, options.diskBytes); }},
        {"--disk-files", "--disk-files=N",
         [&](std::string_view value) { return ParseNumber<std::uint64_t>(value, 1, kMost, options.diskFiles); }},
        {"--cpu", "--cpu=MILLICORES",
         [&](std::string_view value) { return ParseNumber(value, 0, kMaxMillicores, options.cpuMillicores); }},
        {"--measure", "",
         [&](std::string_view value) {
             options.measured.emplace_back(value);
             // A relative folder fails the whole parse, so it does not matter that it was added
             // before this test.
             return value.starts_with('/');
         }},
    };
    std::size_t index = 0;
    for (; index < arguments.size() && arguments[index] != "--"; ++index) {
        const std::string_view argument = arguments[index];
        const std::size_t equals = argument.find('=');
        // Without an equals sign this is the whole argument, so a bare "--cpu" is found in the
        // table and then reported as a bad value, not as unknown.
        const std::string_view name = argument.substr(0, equals);
        Option* const option = std::find_if(std::begin(known), std::end(known),
                                            [&](const Option& candidate) { return name == candidate.name; });
        if (option == std::end(known)) {
            error = "unknown option " + std::string(argument);
            return false;
        }
        // The test for npos must come first: npos + 1 wraps to 0, and the option's parser would
        // get the whole argument as its value.
        if (equals == std::string_view::npos || !option->parse(argument.substr(equals + 1))) {
            error = "bad value in " + std::string(argument);
            return false;
        }
        option->seen = true;
    }
    for (const Option& option : known) {
        if (!option.seen && *option.form != '\0') {
            error = std::string("missing ") + option.form;
            return false;
        }
    }
    // Covers both cases: without "--" the index equals the size, and with "--" as the last of 8
    // arguments it is 7, and 7 + 1 >= 8.
    if (index + 1 >= arguments.size()) {
        error = "missing the program to run after --";
        return false;
    }
    // Everything after the first "--" is taken as it stands, so the bot's own arguments may look
    // like the warden's options or be another "--".
    options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1, arguments.end());
    return true;
}

}  // namespace Arena
