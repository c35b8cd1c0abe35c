/*
 * Scales one side by a ratio, multiplying before dividing because float rounding depends on the
 * order.
 */
#include "present/round.h"

namespace lumora::present {

std::optional<int32_t> ScaleSide(float a, float b, float c) {
  if (c == 0.0f) return std::nullopt;
  const float product = a * b;
  const float quotient = product / c;
  return RoundHalfEven(quotient);
}

}  // namespace lumora::present
