/*
 * Holds decoded pixels beside the picture's size in its file, and prepares such pixels for
 * drawing: format first, then size.
 */
#include "platform/qt/qt_picture.h"

#include <cmath>
#include <utility>

#include "geometry/fit.h"

namespace lumora::platform::qt {

QtPicture::QtPicture(QImage image, QSize natural) : m_image(std::move(image)), m_natural(natural) {}

std::size_t QtPicture::ByteSize() const { return static_cast<std::size_t>(m_image.sizeInBytes()); }

QImage ToDrawingFormat(const QImage& image) {
  const QImage::Format format =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  return image.format() == format ? image : image.convertToFormat(format);
}

QSize DeviceBox(int boxWidth, int boxHeight, qreal devicePixelRatio) {
  if (boxWidth <= 0 || boxHeight <= 0) return {0, 0};
  // A ratio of zero or less counts as 1.
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // Rounded up so that the box is not short of a pixel: 101 at 1.5 gives 152.
  return {int(std::ceil(boxWidth * ratio)), int(std::ceil(boxHeight * ratio))};
}

QImage ScaledToFit(const QImage& image, QSize natural, QSize box) {
  if (box.isEmpty() || natural.isEmpty() || image.isNull()) return image;
  const geometry::Size fit =
      geometry::FittedPixels(natural.width(), natural.height(), box.width(), box.height());
  const QSize fitted(fit.width, fit.height);
  // Scales only when both sides are larger: for a fit of 800 x 600, an image of 801 x 600 is
  // returned as it is.
  if (image.width() <= fitted.width() || image.height() <= fitted.height()) return image;
  return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace lumora::platform::qt
