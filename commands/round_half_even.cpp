#include "commands/round_half_even.h"

#include <cmath>

namespace lumora::commands {

std::optional<int32_t> RoundHalfEven(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // std::nearbyint honours the rounding mode, which is to-nearest-even unless
  // someone changed it; do not rely on that.
  const double floor = std::floor(value);
  const double diff = value - floor;
  double rounded = floor;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(rounded);
}

}  // namespace lumora::commands
