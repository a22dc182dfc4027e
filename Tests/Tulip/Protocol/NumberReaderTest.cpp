/*
 * Checks reading a decimal number from a given index of a text. One parameterised test runs over a
 * table of text, start index and expected value, and prints the text and index when a case fails.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Protocol/NumberReader.h"

namespace {

struct NumberCase {
    std::string text;
    std::size_t index;
    int expected;
};

class NumberReaderTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberReaderTest, ReadsLikeAtoiAndClampsToTheIntRange) {
    const NumberCase& number = GetParam();
    EXPECT_EQ(ReadNumber(number.text, number.index), number.expected) << '"' << number.text << "\" at " << number.index;
}

// Index 6 of "HEIGHT 11" is the space, which is skipped, so it gives 11 just as index 7 does. "X"
// at 2 and "HEIGHT" at 7 start beyond the end and give 0, as does a sign with no digit right after
// it. One past either int limit already clamps: 2147483648 gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(Numbers, NumberReaderTest,
                         ::testing::Values(NumberCase{"12", 0, 12}, NumberCase{"HEIGHT 11", 7, 11},
                                           NumberCase{"HEIGHT 11", 6, 11}, NumberCase{"WIDTH 13\r", 6, 13},
                                           NumberCase{"  -7x", 0, -7}, NumberCase{"+5", 0, 5},
                                           NumberCase{"0012", 0, 12}, NumberCase{"1 2", 0, 1},
                                           NumberCase{"3,4 7", 2, 4}, NumberCase{"\t\r\n\v\f 9", 0, 9},
                                           NumberCase{"abc", 0, 0}, NumberCase{"", 0, 0}, NumberCase{"- 5", 0, 0},
                                           NumberCase{"-", 0, 0}, NumberCase{"X", 2, 0}, NumberCase{"HEIGHT", 7, 0},
                                           NumberCase{"2147483647", 0, INT_MAX}, NumberCase{"2147483648", 0, INT_MAX},
                                           NumberCase{"-2147483648", 0, INT_MIN}, NumberCase{"-2147483649", 0, INT_MIN},
                                           NumberCase{"99999999999999999999999999", 0, INT_MAX},
                                           NumberCase{"-99999999999999999999999999", 0, INT_MIN}));

}  // namespace
