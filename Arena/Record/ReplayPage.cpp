#include "Record/ReplayPage.h"

#include "Files/FileStream.h"
#include "Record/ReplayPageTemplate.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace Arena {

namespace {

std::string_view TrimWhitespace(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Checks the syntax only: the page reads the values, so no tree is built.
bool IsJsonObject(std::string_view line) {
    return !line.empty() && line.front() == '{' && nlohmann::json::accept(line);
}

// The data sits inside a <script> element, where "</" could close the
// element early and "<!--" could switch the HTML parser into a mode in which
// the real closing tag no longer ends the script. In valid JSON '<' only
// occurs inside strings and is never part of an escape sequence, so
// "<\/" and "\u003c!--" decode to the same text.
void AppendEscapedForScript(std::string_view json, std::string& out) {
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<' && json.substr(i + 1, 1) == "/") {
            out += "<\\";
        } else if (json[i] == '<' && json.substr(i + 1, 3) == "!--") {
            out += "\\u003c";
        } else {
            out += json[i];
        }
    }
}

/// Streams the replay's lines into the page, each checked to be one JSON
/// object, so that only one line is ever held. The writer flushes line by
/// line, so a crash can only cut the last line short: that one is dropped,
/// anything broken before it means the file is damaged.
bool CopyReplayLines(InputFile& input, const std::filesystem::path& replayJsonl, std::ostream& output,
                     std::string& error) {
    std::string line;
    std::string pending;  // the last non-empty line, written once another follows
    std::size_t pendingNumber = 0;
    std::string escaped;
    bool first = true;
    const auto emit = [&](std::string_view json) {
        escaped.clear();
        escaped += first ? "\n" : ",\n";
        first = false;
        AppendEscapedForScript(json, escaped);
        output.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
    };
    for (std::size_t number = 1; std::getline(input, line); ++number) {
        const std::string_view trimmed = TrimWhitespace(line);
        if (trimmed.empty()) {
            continue;
        }
        if (pendingNumber > 0) {
            if (!IsJsonObject(pending)) {
                error = replayJsonl.string() + " line " + std::to_string(pendingNumber) + " is not a JSON object";
                return false;
            }
            emit(pending);
        }
        pending.assign(trimmed);
        pendingNumber = number;
    }
    if (input.ErrorNumber() != 0) {
        error = "cannot read " + replayJsonl.string() + ": " + std::strerror(input.ErrorNumber());
        return false;
    }
    if (pendingNumber > 0 && IsJsonObject(pending)) {
        emit(pending);
    }
    return true;
}

}  // namespace

bool WriteReplayPage(const FolderHandle& folder, const std::string& replayName, const std::string& pageName,
                     std::string& error) {
    const std::string_view page = ReplayPageTemplate();
    const std::size_t marker = page.find(kReplayPageDataMarker);
    if (marker == std::string_view::npos) {
        error = "the replay page template has no place for the replay data";
        return false;
    }
    FileDescriptor replay = folder.OpenForReading(replayName, error);
    if (!replay) {
        return false;
    }
    InputFile input(std::move(replay));
    const std::filesystem::path replayJsonl = folder.Path() / replayName;

    const std::string_view before = page.substr(0, marker);
    const std::string_view after = page.substr(marker + kReplayPageDataMarker.size());
    return folder.WriteWhole(
        pageName,
        [&](std::ostream& output, std::string& fillError) {
            output.write(before.data(), static_cast<std::streamsize>(before.size()));
            output.put('[');
            if (!CopyReplayLines(input, replayJsonl, output, fillError)) {
                return false;
            }
            output.write("\n]", 2);
            output.write(after.data(), static_cast<std::streamsize>(after.size()));
            return true;
        },
        error);
}

}  // namespace Arena
