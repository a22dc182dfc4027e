// Feeds Standings the rounds of a long tournament, as a resume or a merge
// does, and reports its peak memory and the time of one Rate():
//   standings_footprint ENCOUNTERS ENTRANTS
// Two seats, round-robin pairs, 40 response times a round. Prints one line:
// encounters, entrants, peak RSS in MB (the whole process), feed time and
// Rate() time in milliseconds.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/SplitMix64.h"
#include "Tournament/Standings.h"

namespace {

// Each call advances state by 41 draws, one for the outcome and 40 for the response times, so the
// rounds depend on the order of the calls.
Arena::RoundRecord MakeRound(int encounter, int round, int first, int second, std::uint64_t& state) {
    Arena::RoundRecord record;
    record.encounter = encounter;
    record.round = round;
    record.ticks = 120;
    // Of the ten values, 0 to 4 let the lower-numbered entrant survive, 5 to 7 the other, and 8
    // and 9 leave both ending at tick 60, a draw.
    const std::uint64_t draw = Arena::NextSplitMix64(state) % 10;
    // The lower-numbered entrant a little stronger; some draws.
    std::vector<Arena::RoundEnd> ends = {Arena::RoundEnd(60), Arena::RoundEnd(60)};
    if (draw < 5) {
        // An empty end means the player outlasted the round. The index is a seat, not an entrant:
        // with first 3 and second 1, seat 1 survives, which is entrant 1.
        ends[first < second ? 0 : 1] = std::nullopt;
    } else if (draw < 8) {
        ends[first < second ? 1 : 0] = std::nullopt;
    }
    const std::vector<int> placings = Arena::Placings(ends);
    for (int seat = 0; seat < 2; ++seat) {
        Arena::PlayerRound player;
        player.entrant = seat == 0 ? first : second;
        player.end = ends[static_cast<std::size_t>(seat)];
        player.place = placings[static_cast<std::size_t>(seat)];
        player.won = !player.end && ends[static_cast<std::size_t>(1 - seat)];
        player.drew = !ends[0] == !ends[1];
        for (int tick = 0; tick < 40; ++tick) {
            // Gives 0 to 19.999 ms in steps of a microsecond.
            player.responseMs.push_back(static_cast<double>(Arena::NextSplitMix64(state) % 20000) / 1000.0);
        }
        record.players.push_back(std::move(player));
    }
    return record;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: standings_footprint ENCOUNTERS ENTRANTS\n");
        return 2;
    }
    const int encounters = std::atoi(argv[1]);
    const int entrants = std::atoi(argv[2]);
    // Text that is no number becomes 0 in atoi and is refused here. Two entrants at least also
    // keep the pair list from being empty, which the modulo in the feed loop relies on.
    if (encounters < 1 || entrants < 2 || entrants > 16) {
        std::fprintf(stderr, "standings_footprint: ENCOUNTERS from 1, ENTRANTS 2 to 16\n");
        return 2;
    }
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::string> names;
    for (int a = 0; a < entrants; ++a) {
        names.push_back("entrant-" + std::to_string(a));
        for (int b = a + 1; b < entrants; ++b) {
            pairs.emplace_back(a, b);
        }
    }
    using Clock = std::chrono::steady_clock;
    const std::optional<Arena::SprtOptions> sprt =
        entrants == 2 ? std::optional<Arena::SprtOptions>(Arena::SprtOptions{-1000.0, 1000.0, 1e-9, 1e-9})
                      : std::nullopt;
    Arena::Standings standings(names, 2, sprt, encounters);
    // A fixed seed gives each run with the same arguments the same rounds.
    std::uint64_t state = 1;
    const Clock::time_point start = Clock::now();
    for (int encounter = 0; encounter < encounters; ++encounter) {
        // Cycles through the pairs: 4 entrants make 6 pairs, so encounter 7 takes index 1,
        // entrants 0 and 2.
        const auto [first, second] = pairs[static_cast<std::size_t>(encounter) % pairs.size()];
        standings.AddRound(MakeRound(encounter, 0, first, second, state));
        // The second round swaps the seats, so both entrants play each seat once per encounter.
        standings.AddRound(MakeRound(encounter, 1, second, first, state));
    }
    // The feed time includes generating the rounds, not just adding them.
    const Clock::time_point fed = Clock::now();
    const Arena::RatedStandings rated = standings.Rate();
    const Clock::time_point ratedAt = Clock::now();
    const auto milliseconds = [](Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    // The peak is read after Rate() has returned, so it covers that call's memory too.
    std::printf("%d encounters, %d entrants: peak RSS %.1f MB, feed %.0f ms, Rate() %.2f ms%s\n", encounters,
                entrants, PeakMegabytes(), milliseconds(fed - start), milliseconds(ratedAt - fed),
                rated.intervals[0] ? "" : " (no interval)");
    return 0;
}
