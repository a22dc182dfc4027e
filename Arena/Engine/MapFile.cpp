/*
 * Converts between a map drawn as text and a MapLayout. LoadMapFile turns away folders and
 * oversized files, reads the bytes and hands them to ParseMapText, putting the path in front of
 * its reason. ParseMapText checks the shape of the drawing first and its characters second,
 * filling a local layout that replaces the caller's only at the very end. MapText goes the other
 * way and draws the spawn digits back onto the floor.
 */
#include "Engine/MapFile.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace Arena {

namespace {

// The returned views point into `text`, so its characters must outlive them. "ab\r\ncd" gives "ab"
// and "cd".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a further line feed `end` is npos and substr takes the rest of the text.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    // Blank lines at the end are an editor's habit, not rows.
    while (!lines.empty() && lines.back().empty()) {
        // Blank lines between rows stay and fail the width check later. A text of line feeds alone
        // ends up with no lines, which the parser reports as an empty map.
        lines.pop_back();
    }
    return lines;
}

// Spaces and control characters would be invisible in quotes, so they are named by number. The
// cast to unsigned char keeps bytes above 127 positive where char is signed.
std::string Describe(char c) {
    if (c >= 0x21 && c <= 0x7e) {
        return std::string("'") + c + "'";
    }
    std::ostringstream code;
    code << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    return code.str();
}

}  // namespace

bool ParseMapText(std::string_view text, MapLayout& map, std::string& error, int minSpawns) {
    std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty()) {
        error = "map is empty";
        return false;
    }
    const int height = static_cast<int>(lines.size());
    // The first line sets the width for the rest. If it is blank the width is 0, and the first row
    // with characters is the one reported.
    const int width = static_cast<int>(lines.front().size());
    for (int y = 0; y < height; ++y) {
        if (static_cast<int>(lines[static_cast<std::size_t>(y)].size()) != width) {
            error = "line " + std::to_string(y + 1) + ": row has " +
                    std::to_string(lines[static_cast<std::size_t>(y)].size()) + " characters, line 1 has " +
                    std::to_string(width);
            return false;
        }
    }
    if (width < kMinMapSide || height < kMinMapSide) {
        error = "map is too small: " + std::to_string(width) + "x" + std::to_string(height) + ", at least " +
                std::to_string(kMinMapSide) + "x" + std::to_string(kMinMapSide);
        return false;
    }
    if (width > kMaxMapSide || height > kMaxMapSide) {
        error = "map is too large: " + std::to_string(width) + "x" + std::to_string(height) + ", at most " +
                std::to_string(kMaxMapSide) + "x" + std::to_string(kMaxMapSide);
        return false;
    }

    MapLayout parsed;
    parsed.width = width;
    parsed.height = height;
    parsed.tiles.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Slot s holds the place of digit s + 1, because the digits may turn up in any order when
    // reading row by row.
    std::vector<std::optional<Position>> spawns(kMaxPlayers);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char c = lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            std::string where = "line " + std::to_string(y + 1) + " column " + std::to_string(x + 1);
            if (c == kWall || c == kBlock || c == kFloor) {
                parsed.tiles.push_back(c);
            } else if (c >= '1' && c < '1' + kMaxPlayers) {
                auto& spawn = spawns[static_cast<std::size_t>(c - '1')];
                if (spawn) {
                    error = where + ": spawn " + c + " appears a second time";
                    return false;
                }
                spawn = Position{x, y};
                // Each accepted character adds exactly one tile, so `tiles` ends up row by row
                // with width * height entries.
                parsed.tiles.push_back(kFloor);
            } else {
                error = where + ": unknown character " + Describe(c) + " (expected '+', '#', '.' or a spawn digit 1-4)";
                return false;
            }
        }
    }
    for (std::size_t s = 0; s < spawns.size(); ++s) {
        if (spawns[s]) {
            // The spawns collected so far must number exactly s. With only 1 and 3 drawn, s = 2
            // finds one spawn collected and reports that spawn 2 is missing but spawn 3 is drawn.
            if (parsed.spawns.size() != s) {
                error = "spawn " + std::to_string(parsed.spawns.size() + 1) + " is missing but spawn " +
                        std::to_string(s + 1) + " is drawn";
                return false;
            }
            parsed.spawns.push_back(*spawns[s]);
        }
    }
    if (static_cast<int>(parsed.spawns.size()) < minSpawns) {
        error = "map has " + std::to_string(parsed.spawns.size()) + (parsed.spawns.size() == 1 ? " spawn" : " spawns") +
                ", needs at least " + std::to_string(minSpawns) + " (digits 1-4)";
        return false;
    }
    map = std::move(parsed);
    return true;
}

bool LoadMapFile(const std::filesystem::path& path, MapLayout& map, std::string& error, int minSpawns) {
    // A drawn map is never larger than this; refusing bigger files early keeps a
    // wrong path (a log, an image) from being read whole into memory.
    constexpr std::uintmax_t kLargestMapFile =
        static_cast<std::uintmax_t>(kMaxMapSide + 2) * static_cast<std::uintmax_t>(kMaxMapSide) + 2;
    std::error_code kindError;
    // The error_code overload returns false instead of throwing, so a path that does not exist
    // passes here and is reported when opening fails.
    if (std::filesystem::is_directory(path, kindError)) {
        error = path.string() + " is a folder, not a map drawn in a text file";
        return false;
    }
    std::error_code sizeError;
    std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // The limit leaves room for a carriage return and a line feed on each row. If the size cannot
    // be told, opening the file decides.
    if (!sizeError && size > kLargestMapFile) {
        error = path.string() + ": map is too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read map file " + path.string();
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        error = "cannot read map file " + path.string();
        return false;
    }
    std::string reason;
    // The temporary string from str() lives until this call returns, which the line views inside
    // the parser depend on.
    if (!ParseMapText(text.str(), map, reason, minSpawns)) {
        error = path.string() + ": " + reason;
        return false;
    }
    return true;
}

std::string MapText(const MapLayout& map) {
    std::string text;
    // The digits go into these rows only; the tiles of `map` remain floor. Spawns must lie inside
    // the map, as the indexing below is unchecked.
    std::vector<std::string> rows = map.Rows();
    for (std::size_t s = 0; s < map.spawns.size() && s < kMaxPlayers; ++s) {
        Position spawn = map.spawns[s];
        rows[static_cast<std::size_t>(spawn.y)][static_cast<std::size_t>(spawn.x)] = static_cast<char>('1' + s);
    }
    for (std::size_t y = 0; y < rows.size(); ++y) {
        if (y > 0) {
            text += '\n';
        }
        text += rows[y];
    }
    return text;
}

}  // namespace Arena
