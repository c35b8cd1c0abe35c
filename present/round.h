#pragma once

#include <cstdint>
#include <optional>

namespace lumora::present {

// The nearest 32-bit whole number, halves to the even neighbour; nullopt for
// a value that is not finite or lies outside the 32-bit range.
std::optional<int32_t> RoundHalfEven(double value);

// a * b / c in single precision, rounded as RoundHalfEven; nullopt when c is
// zero or the result does not fit.
std::optional<int32_t> ScaleSide(float a, float b, float c);

}  // namespace lumora::present
