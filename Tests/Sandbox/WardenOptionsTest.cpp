// The warden's command line, as the keeper writes it and as it must not be.

#include "Sandbox/WardenOptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace Arena {
namespace {

// Builds a complete and valid command line around the part under test. What is in `more` comes
// after the valid defaults and before the "--", so a case may repeat an option: with
// "--processes=0" the line holds "--processes=8" first and the bad one later, and the parser must
// still object to the later one.
std::vector<std::string> Arguments(const std::string& listen, std::vector<std::string> more = {},
                                   std::vector<std::string> command = {"/bin/bot", "--fast"}) {
    std::vector<std::string> arguments = {listen, "--processes=8", "--memory=1000000", "--disk-bytes=2000000",
                                          "--disk-files=100", "--cpu=1500"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

TEST(WardenOptions, ReadsEveryOption) {
    WardenOptions options;
    std::string error;
    ASSERT_TRUE(ParseWardenOptions(Arguments("--listen=127.0.0.1:54321", {"--measure=/work", "--measure=/tmp"}),
                                   options, error))
        << error;
    EXPECT_EQ(options.processes, 8);
    EXPECT_EQ(options.memoryBytes, 1000000U);
    EXPECT_EQ(options.diskBytes, 2000000U);
    EXPECT_EQ(options.diskFiles, 100U);
    EXPECT_EQ(options.cpuMillicores, 1500);
    // Unlike the single-valued options, --measure may be given repeatedly; each folder is kept, in
    // the order given.
    EXPECT_EQ(options.measured, (std::vector<std::string>{"/work", "/tmp"}));
    // The "--" that separates the two parts is not itself part of the command.
    EXPECT_EQ(options.command, (std::vector<std::string>{"/bin/bot", "--fast"}));
}

TEST(WardenOptions, ReadsIPv4AndIPv6Addresses) {
    struct Case {
        const char* listen;
        int family;
        const char* host;
        std::uint16_t port;
    };
    // The last colon separates the port, so "::1:65535" without brackets is host "::1" and port
    // 65535. Brackets around a host are taken off, and the colons inside them stay with the host.
    const std::vector<Case> cases = {
        {"--listen=127.0.0.1:54321", AF_INET, "127.0.0.1", 54321},
        {"--listen=10.1.2.3:1", AF_INET, "10.1.2.3", 1},
        {"--listen=[::1]:54321", AF_INET6, "::1", 54321},
        {"--listen=::1:65535", AF_INET6, "::1", 65535},
        {"--listen=[fe80::1:2]:80", AF_INET6, "fe80::1:2", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        WardenOptions options;
        std::string error;
        ASSERT_TRUE(ParseWardenOptions(Arguments(c.listen), options, error)) << error;
        // Must hold before the casts below, which read the storage as the structure of that
        // family.
        ASSERT_EQ(options.listen.ss_family, c.family);
        char host[INET6_ADDRSTRLEN] = {};
        std::uint16_t port = 0;
        if (c.family == AF_INET) {
            const auto& address = reinterpret_cast<const sockaddr_in&>(options.listen);
            // The length is that of the family's own structure, not of the larger storage around
            // it.
            EXPECT_EQ(options.listenLength, sizeof(sockaddr_in));
            inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
            // The port is stored in network byte order. 54321 is 0xD431; read without ntohs on a
            // little-endian machine it would come out as 0x31D4, which is 12756.
            port = ntohs(address.sin_port);
        } else {
            const auto& address = reinterpret_cast<const sockaddr_in6&>(options.listen);
            EXPECT_EQ(options.listenLength, sizeof(sockaddr_in6));
            inet_ntop(AF_INET6, &address.sin6_addr, host, sizeof host);
            port = ntohs(address.sin6_port);
        }
        // inet_ntop writes the shortest form of an IPv6 address, so the hosts in the table have to
        // be spelled that way.
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(WardenOptions, NamesTheFirstOptionThatIsWrong) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* error;
    };
    // The first parameter is simply the first word of the line, so another option in its place
    // gives a line that lacks just --listen.
    std::vector<std::string> noListen = Arguments("--measure=/tmp");
    // Three kinds of complaint are told apart: a missing part, an unknown name and a bad value.
    // "--memory" without "=" is a known name with a bad value, while "--mem=5" is unknown because
    // names are not completed. Several numbers lie just past an edge: 65536 is one more than 16
    // bits hold, 18446744073709551616 is 2^64, and 4096001 is a thousandth of a core more than
    // 4096 cores. The empty line shows that a missing --listen is reported before a missing
    // program.
    const std::vector<Case> cases = {
        {"nothing at all", {}, "missing --listen=HOST:PORT"},
        {"no --listen", noListen, "missing --listen=HOST:PORT"},
        {"an unknown option", Arguments("--listen=127.0.0.1:1", {"--verbose"}), "unknown option --verbose"},
        {"an option's prefix", Arguments("--listen=127.0.0.1:1", {"--mem=5"}), "unknown option --mem=5"},
        {"a host name", Arguments("--listen=localhost:54321"), "bad value in --listen=localhost:54321"},
        {"no port", Arguments("--listen=127.0.0.1"), "bad value in --listen=127.0.0.1"},
        {"port 0", Arguments("--listen=127.0.0.1:0"), "bad value in --listen=127.0.0.1:0"},
        {"a port too big", Arguments("--listen=127.0.0.1:65536"), "bad value in --listen=127.0.0.1:65536"},
        {"an unclosed bracket", Arguments("--listen=[::1:80"), "bad value in --listen=[::1:80"},
        {"empty brackets", Arguments("--listen=[]:80"), "bad value in --listen=[]:80"},
        {"no value", Arguments("--listen=127.0.0.1:1", {"--memory"}), "bad value in --memory"},
        {"an empty value", Arguments("--listen=127.0.0.1:1", {"--cpu="}), "bad value in --cpu="},
        {"no processes", Arguments("--listen=127.0.0.1:1", {"--processes=0"}), "bad value in --processes=0"},
        {"too many processes", Arguments("--listen=127.0.0.1:1", {"--processes=99999999"}),
         "bad value in --processes=99999999"},
        {"no memory", Arguments("--listen=127.0.0.1:1", {"--memory=0"}), "bad value in --memory=0"},
        {"memory past 64 bits", Arguments("--listen=127.0.0.1:1", {"--memory=18446744073709551616"}),
         "bad value in --memory=18446744073709551616"},
        {"a negative share", Arguments("--listen=127.0.0.1:1", {"--cpu=-1"}), "bad value in --cpu=-1"},
        {"a share of more cores than any machine", Arguments("--listen=127.0.0.1:1", {"--cpu=4096001"}),
         "bad value in --cpu=4096001"},
        {"trailing words in a number", Arguments("--listen=127.0.0.1:1", {"--disk-files=10k"}),
         "bad value in --disk-files=10k"},
        {"a relative folder to measure", Arguments("--listen=127.0.0.1:1", {"--measure=work"}),
         "bad value in --measure=work"},
        {"no --", {"--listen=127.0.0.1:1", "--processes=8", "--memory=1", "--disk-bytes=1", "--disk-files=1",
                   "--cpu=0"},
         "missing the program to run after --"},
        {"nothing after --", Arguments("--listen=127.0.0.1:1", {}, {}), "missing the program to run after --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WardenOptions options;
        std::string error;
        EXPECT_FALSE(ParseWardenOptions(c.arguments, options, error));
        // Compares the whole text, so a second complaint added to the first would fail the test
        // too.
        EXPECT_EQ(error, c.error);
    }
}

TEST(WardenOptions, TakesWhatFollowsTheProgramAsItsArguments) {
    WardenOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseWardenOptions(Arguments("--listen=127.0.0.1:1", {}, {"bot", "--", "--cpu=5", "--listen=x"}), options, error))
        << error;
    // The first "--" ends the warden's own options; the second is an ordinary word for the bot.
    EXPECT_EQ(options.command, (std::vector<std::string>{"bot", "--", "--cpu=5", "--listen=x"}));
    // The value is still the 1500 that stands before the "--", so "--cpu=5" was not read as the
    // warden's. "--listen=x" would even have been refused.
    EXPECT_EQ(options.cpuMillicores, 1500);
    EXPECT_TRUE(options.measured.empty());
}

}  // namespace
}  // namespace Arena
