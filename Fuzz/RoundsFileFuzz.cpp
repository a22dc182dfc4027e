// rounds.jsonl is read back by --resume, the report and the merge: whatever a
// damaged or edited file holds, reading it must name each bad line with a
// reason and give rounds that the standings can take, never crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Tournament/RoundRecord.h"
#include "Tournament/Standings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int seats = 2; seats <= 4; ++seats) {
        const Arena::RoundsFileContents contents = Arena::ReadRoundsText(text, 4, seats);
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        for (const Arena::DamagedLine& damaged : contents.damaged) {
            if (damaged.line < 1 || damaged.line > lines || damaged.reason.empty()) {
                __builtin_trap();
            }
        }
        Arena::Standings standings({"a", "b", "c", "d"}, seats, std::nullopt, 1);
        for (const Arena::RoundRecord& round : contents.rounds) {
            // What was read must read back once written, and write the same line again.
            const std::string line = Arena::RoundToJson(round).dump();
            const Arena::RoundsFileContents again = Arena::ReadRoundsText(line + "\n", 4, seats);
            if (again.rounds.size() != 1 || Arena::RoundToJson(again.rounds[0]).dump() != line) {
                __builtin_trap();
            }
            standings.AddRound(round);
        }
        Arena::BradleyTerry(standings.Pairwise());
    }
    return 0;
}
