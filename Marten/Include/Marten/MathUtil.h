#pragma once

namespace Marten {

/// Machine epsilon of a double (2^-52).
inline constexpr double kDoubleEpsilon = 2.220446049250313e-16;
/// Largest finite double.
inline constexpr double kMaxDouble = 1.7976931348623157e+308;
/// Largest 32-bit signed integer.
inline constexpr int kMaxInt = 2147483647;
/// Pi to ten decimals only; callers rely on this exact value, not on full precision.
inline constexpr double kPI = 3.1415926536;

}  // namespace Marten
