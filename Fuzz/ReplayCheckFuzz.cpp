// A replay file is user input to --check-replay: whatever it holds, the check
// must answer with a verdict, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Record/ReplayCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream replay(std::string(reinterpret_cast<const char*>(data), size));
    const Arena::ReplayCheckResult result = Arena::CheckReplay(replay);
    if (result.ExitCode() != 0 && result.message.empty()) {
        __builtin_trap();  // a failed check must say why
    }
    return 0;
}
