/*
 * Writes a file under a temporary name in the same directory and renames it over the target only
 * once the content is written and closed. The overload for text feeds the streaming one.
 */
#include "Record/AtomicFile.h"

#include <fstream>
#include <ostream>

namespace Arena {

bool WriteFileAtomically(const std::filesystem::path& path, const FileFiller& fill, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const auto discard = [&temporary] {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    };
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        if (!output) {
            error = "cannot write " + temporary.string();
            return false;
        }
        if (!fill(output, error)) {
            // Closed first, as Windows refuses to remove an open file.
            output.close();
            return discard();
        }
        // Closing flushes what is still buffered, so a full disk may show only here. The check has
        // to follow it and precede the rename.
        output.close();
        if (!output) {
            error = "cannot write " + temporary.string();
            return discard();
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot write " + path.string() + ": " + code.message();
        return discard();
    }
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text, std::string& error) {
    return WriteFileAtomically(
        path,
        [&text](std::ostream& output, std::string&) {
            output << text;
            return true;
        },
        error);
}

}  // namespace Arena
