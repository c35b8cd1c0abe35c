#pragma once

#include <cstdint>
#include <optional>

namespace lumora::commands {

// The nearest 32-bit whole number, halves to the even neighbour; nullopt for
// a value that is not finite or lies outside the 32-bit range.
std::optional<int32_t> RoundHalfEven(double value);

}  // namespace lumora::commands
