#include "Players/BuiltinPlayer.h"

#include "Players/IdlePlayer.h"
#include "Players/RandomPlayer.h"
#include "Players/SimplePlayer.h"

namespace Arena {

namespace {

std::uint64_t SplitMix64(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace

bool IsBuiltinPlayer(std::string_view spec) {
    return spec == "idle" || spec == "random" || spec == "simple";
}

std::unique_ptr<BuiltinPlayer> MakeBuiltinPlayer(std::string_view spec, const Rules& rules, std::uint64_t matchSeed,
                                                 int id) {
    if (spec == "idle") {
        return std::make_unique<IdlePlayer>();
    }
    if (spec == "random") {
        return std::make_unique<RandomPlayer>(rules,
                                              SplitMix64(matchSeed ^ SplitMix64(static_cast<std::uint64_t>(id))));
    }
    if (spec == "simple") {
        return std::make_unique<SimplePlayer>(rules);
    }
    return nullptr;
}

}  // namespace Arena
