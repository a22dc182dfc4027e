// A drawn map is user input to --map-file: any text is either a valid map,
// which must survive a round trip through its text form, or a clear error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/MapFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Arena::MapLayout map;
    std::string error;
    if (!Arena::ParseMapText(text, map, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    Arena::MapLayout again;
    if (!Arena::ParseMapText(Arena::MapText(map), again, error) || Arena::MapText(again) != Arena::MapText(map)) {
        __builtin_trap();
    }
    return 0;
}
