#include "platform/qt/qt_picture.h"

#include <utility>

namespace lumora::platform::qt {

QtPicture::QtPicture(QImage image, QSize natural) : m_image(std::move(image)), m_natural(natural) {}

std::size_t QtPicture::ByteSize() const { return static_cast<std::size_t>(m_image.sizeInBytes()); }

QImage ToDrawingFormat(const QImage& image) {
  const QImage::Format format =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  return image.format() == format ? image : image.convertToFormat(format);
}

}  // namespace lumora::platform::qt
