#pragma once

#include <cstdint>
#include <optional>

#include "commands/round_half_even.h"

namespace lumora::present {

using commands::RoundHalfEven;

// a * b / c in single precision, rounded as RoundHalfEven; nullopt when c is
// zero or the result does not fit.
std::optional<int32_t> ScaleSide(float a, float b, float c);

}  // namespace lumora::present
