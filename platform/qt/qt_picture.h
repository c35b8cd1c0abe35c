// The toolkit's picture: a decoded image in a format that draws fast.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

class QtPicture final : public Picture {
 public:
  // image holds the decoded pixels; natural is the picture's size in its file.
  QtPicture(QImage image, QSize natural);

  int NaturalWidth() const override { return m_natural.width(); }
  int NaturalHeight() const override { return m_natural.height(); }
  std::size_t ByteSize() const override;

  const QImage& Image() const { return m_image; }

 private:
  QImage m_image;
  QSize m_natural;
};

// image converted to RGB32 when opaque, else to premultiplied ARGB32.
QImage ToDrawingFormat(const QImage& image);

// A box of logical pixels in device pixels; 0 x 0 (full size) stays so.
QSize DeviceBox(int boxWidth, int boxHeight, qreal devicePixelRatio);

// image (decoded from a picture of the natural size) scaled smoothly down to
// the natural size fitted into the box, when it is larger than that; else
// image itself. So the picture control draws it as it is, and a cache holds
// no pixels that cannot be shown.
QImage ScaledToFit(const QImage& image, QSize natural, QSize box);

}  // namespace lumora::platform::qt
