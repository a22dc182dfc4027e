// tournament.json is read back by --resume and by the merge, which may be
// handed any folder: whatever it holds, reading must refuse it with a reason or
// give a record that writes back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Tournament/TournamentFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<Arena::TournamentRecord> record = Arena::ParseTournamentText(text, error);
    if (!record) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const std::string written = Arena::TournamentToJson(*record).dump(1);
    const std::optional<Arena::TournamentRecord> again = Arena::ParseTournamentText(written, error);
    if (!again || Arena::TournamentToJson(*again).dump(1) != written) {
        __builtin_trap();
    }
    return 0;
}
