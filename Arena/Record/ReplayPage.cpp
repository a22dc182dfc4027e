#include "Record/ReplayPage.h"

#include "Record/ReplayPageTemplate.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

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

// Splits the replay into its lines, each checked to be one JSON object. The
// writer flushes line by line, so a crash can only cut the last line short:
// that one is dropped, anything broken before it means the file is damaged.
bool ReadReplayLines(const std::filesystem::path& replayJsonl, std::vector<std::string>& lines, std::string& error) {
    std::ifstream input(replayJsonl, std::ios::binary);
    if (!input) {
        error = "cannot open " + replayJsonl.string();
        return false;
    }
    const std::string content{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) {
        error = "cannot read " + replayJsonl.string();
        return false;
    }

    std::vector<std::string_view> candidates;
    std::vector<std::size_t> lineNumbers;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        ++lineNumber;
        const std::string_view line = TrimWhitespace(std::string_view(content).substr(start, end - start));
        if (!line.empty()) {
            candidates.push_back(line);
            lineNumbers.push_back(lineNumber);
        }
        start = end + 1;
    }

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (IsJsonObject(candidates[i])) {
            lines.emplace_back(candidates[i]);
        } else if (i + 1 < candidates.size()) {
            error = replayJsonl.string() + " line " + std::to_string(lineNumbers[i]) + " is not a JSON object";
            return false;
        }
    }
    return true;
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

bool WriteFileReplacing(const std::filesystem::path& path, const std::string& content, std::string& error) {
    // A reader never sees a half-written page: write beside it, then rename.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        if (output) {
            output.write(content.data(), static_cast<std::streamsize>(content.size()));
            output.close();
        }
        if (!output) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = "cannot write " + path.string() + ": " + renameError.message();
        return false;
    }
    return true;
}

}  // namespace

bool WriteReplayPage(const std::filesystem::path& replayJsonl, const std::filesystem::path& htmlOut,
                     std::string& error) {
    const std::string_view page = ReplayPageTemplate();
    const std::size_t marker = page.find(kReplayPageDataMarker);
    if (marker == std::string_view::npos) {
        error = "the replay page template has no place for the replay data";
        return false;
    }

    std::vector<std::string> lines;
    if (!ReadReplayLines(replayJsonl, lines, error)) {
        return false;
    }

    std::size_t dataSize = 2;
    for (const std::string& line : lines) {
        dataSize += line.size() + 2;
    }
    std::string html;
    html.reserve(page.size() + dataSize + dataSize / 16);
    html += page.substr(0, marker);
    html += '[';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        html += i == 0 ? "\n" : ",\n";
        AppendEscapedForScript(lines[i], html);
    }
    html += "\n]";
    html += page.substr(marker + kReplayPageDataMarker.size());

    return WriteFileReplacing(htmlOut, html, error);
}

}  // namespace Arena
