/*
 * Converts between twips and Qt's logical pixels at the primary screen's DPI, and reads and writes
 * widget geometry through that. The ratio is asked for anew at each call, so a changed DPI counts
 * from the next one. Writes round to whole pixels: at 15 twips a pixel, 100 twips become 7 pixels
 * and read back as 105.
 */
#include "platform/qt/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lumora::platform::qt {
namespace {

constexpr float kTwipsPerInch = 1440.0f;
constexpr float kFallbackTwipsPerPixel = kTwipsAt96Dpi;
// Qt's QWIDGETSIZE_MAX: no widget coordinate or size may exceed it.
constexpr double kPixelLimit = 16777215.0;

float TwipsPerPixel(bool vertical) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return kFallbackTwipsPerPixel;
  const qreal dpi = vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX();
  // Written as a negation so that NaN falls back too; at 120 dots an inch the result is 1440 / 120
  // = 12.
  if (!(dpi > 0)) return kFallbackTwipsPerPixel;
  return kTwipsPerInch / static_cast<float>(dpi);
}

}  // namespace

float TwipsPerPixelX() { return TwipsPerPixel(false); }
float TwipsPerPixelY() { return TwipsPerPixel(true); }

int ToPixels(float twips, float twipsPerPixel) {
  const double pixels = static_cast<double>(twips) / static_cast<double>(twipsPerPixel);
  if (std::isnan(pixels)) return 0;
  // Clamped before the cast, since an infinite or huge quotient would not fit an int.
  return static_cast<int>(std::lround(std::clamp(pixels, -kPixelLimit, kPixelLimit)));
}

float WidgetLeft(const QWidget& w) { return ToTwips(w.x(), TwipsPerPixelX()); }
float WidgetTop(const QWidget& w) { return ToTwips(w.y(), TwipsPerPixelY()); }
float WidgetWidth(const QWidget& w) { return ToTwips(w.width(), TwipsPerPixelX()); }
float WidgetHeight(const QWidget& w) { return ToTwips(w.height(), TwipsPerPixelY()); }

void SetWidgetLeft(QWidget& w, float twips) { w.move(ToPixels(twips, TwipsPerPixelX()), w.y()); }
void SetWidgetTop(QWidget& w, float twips) { w.move(w.x(), ToPixels(twips, TwipsPerPixelY())); }
void SetWidgetWidth(QWidget& w, float twips) {
  w.resize(std::max(0, ToPixels(twips, TwipsPerPixelX())), w.height());
}
void SetWidgetHeight(QWidget& w, float twips) {
  w.resize(w.width(), std::max(0, ToPixels(twips, TwipsPerPixelY())));
}

}  // namespace lumora::platform::qt
