#pragma once

#include <string_view>

namespace Arena {

/// The report page template (Arena/Tournament/ReportPage.html), compiled in at
/// build time. The data goes where `kReportPageDataMarker` stands.
std::string_view ReportPageTemplate();

inline constexpr std::string_view kReportPageDataMarker = "@REPORT_DATA@";

}  // namespace Arena
