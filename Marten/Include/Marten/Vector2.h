#pragma once

/// A plain two-component value; for tiles x is the column (0 = leftmost) and
/// y the row (0 = top row, growing downwards).
template <class T>
struct Vector2 {
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T xValue, T yValue) : x(xValue), y(yValue) {}

    friend constexpr bool operator==(const Vector2& a, const Vector2& b) = default;
};
