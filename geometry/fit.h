// The arithmetic of positions and sizes that the presentation, the toolkit's
// loader and the decoding component share, so that all of them fit a picture
// the same way and none resamples what another already brought to size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace lumora::geometry {

// The nearest 32-bit whole number, halves to the even neighbour; nullopt for
// a value that is not finite or lies outside the 32-bit range.
inline std::optional<int32_t> RoundHalfEven(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Not std::nearbyint: it follows the rounding mode, which anyone may change.
  const double floor = std::floor(value);
  const double diff = value - floor;
  double rounded = floor;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(rounded);
}

// a * b / c, each step rounded to single precision, then to a whole number as
// RoundHalfEven; nullopt when c is zero or the result does not fit.
inline std::optional<int32_t> ScaleSide(float a, float b, float c) {
  if (c == 0.0f) return std::nullopt;
  const float product = a * b;
  const float quotient = product / c;
  return RoundHalfEven(quotient);
}

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Fits a natural w0 x h0 picture into a box as the window shows it: the
// box's full height, or its full width where the height would make it too
// wide, the other side in proportion. Control is anything with the picture
// control's Width, Height, SetWidth and SetHeight: each size is read back
// after it is set, and the fit goes on with what the control took. A side
// that cannot be computed is left as it was.
template <typename Control>
void Fit(Control& control, float boxWidth, float boxHeight, float w0, float h0) {
  control.SetHeight(boxHeight);
  const float h = control.Height();
  if (const auto width = ScaleSide(h, w0, h0)) control.SetWidth(float(*width));
  if (!(control.Width() > boxWidth)) return;
  control.SetWidth(boxWidth);
  const float w = control.Width();
  if (const auto height = ScaleSide(w, h0, w0)) control.SetHeight(float(*height));
}

// Fit on a control that keeps every size exactly as set.
inline std::optional<Size> FitInto(float w0, float h0, float boxWidth, float boxHeight) {
  struct Exact {
    float width = 0, height = 0;
    float Width() const { return width; }
    float Height() const { return height; }
    void SetWidth(float v) { width = v; }
    void SetHeight(float v) { height = v; }
  } exact;
  if (!(w0 > 0 && h0 > 0 && boxWidth > 0 && boxHeight > 0)) return std::nullopt;
  Fit(exact, boxWidth, boxHeight, w0, h0);
  const auto width = RoundHalfEven(exact.width), height = RoundHalfEven(exact.height);
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

// The pixels a decoder makes for a width x height picture shown in a box of
// pixels: its fit, each side at least one pixel; the picture as it is for an
// empty box. It is the size the picture control takes on a screen of one
// twip to the pixel; on others the control's rounding to whole pixels may
// differ from it by a pixel where a side falls on a half.
inline Size FittedPixels(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  const auto fit = FitInto(float(width), float(height), float(boxWidth), float(boxHeight));
  if (!fit) return {width, height};
  return {std::max(1, fit->width), std::max(1, fit->height)};
}

}  // namespace lumora::geometry
