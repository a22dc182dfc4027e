#pragma once

#include <string_view>

namespace Arena {

/// The replay page template (Arena/Record/ReplayPage.html), compiled in at build
/// time. The replay data goes where `kReplayPageDataMarker` stands.
std::string_view ReplayPageTemplate();

inline constexpr std::string_view kReplayPageDataMarker = "@REPLAY_DATA@";

}  // namespace Arena
