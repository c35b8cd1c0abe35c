// Conversion between twips and the toolkit's device-independent pixels.
#pragma once

class QWidget;

namespace lumora::platform::qt {

// Twips per pixel at 96 dots an inch, Qt's logical DPI where nothing sets another.
inline constexpr float kTwipsAt96Dpi = 15.0f;

// Twips per pixel of the primary screen: 1440 / its logical DPI (15 at 96 DPI).
float TwipsPerPixelX();
float TwipsPerPixelY();

// Twips to whole pixels, rounded to the nearest and kept within the range a
// widget accepts; a value that is not a number gives 0.
int ToPixels(float twips, float twipsPerPixel);

// Whole pixels to twips.
inline float ToTwips(int pixels, float twipsPerPixel) {
  return static_cast<float>(pixels) * twipsPerPixel;
}

// A widget's position and size in twips. A write takes effect at once, in
// whole pixels; a read returns what the widget took.
float WidgetLeft(const QWidget& widget);
float WidgetTop(const QWidget& widget);
float WidgetWidth(const QWidget& widget);
float WidgetHeight(const QWidget& widget);
void SetWidgetLeft(QWidget& widget, float twips);
void SetWidgetTop(QWidget& widget, float twips);
void SetWidgetWidth(QWidget& widget, float twips);
void SetWidgetHeight(QWidget& widget, float twips);

}  // namespace lumora::platform::qt
