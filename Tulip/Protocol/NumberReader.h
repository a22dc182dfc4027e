#pragma once

#include <cstddef>
#include <string_view>

/// Reads a decimal number from text starting at index, the way atoi reads
/// one: leading white space skipped, an optional sign, then digits up to the
/// first non-digit; no digits read as 0. Unlike atoi, a value beyond the int
/// range is clamped to it, and an index at or past the end reads as 0.
int ReadNumber(std::string_view text, std::size_t index = 0);
