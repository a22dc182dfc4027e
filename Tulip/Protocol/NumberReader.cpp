#include "Protocol/NumberReader.h"

#include <limits>

namespace {

// The characters std::isspace accepts in the "C" locale, which atoi skips.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ReadNumber(std::string_view text, std::size_t index) {
    std::size_t position = index;
    while (position < text.size() && IsBlank(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Accumulate the magnitude in a wider type and stop growing it once it is
    // past the int range, so any number of digits is safe.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (text[position] - '0');
        }
        ++position;
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<int>::min() : static_cast<int>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(magnitude);
}
