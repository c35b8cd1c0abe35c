#include "tests/e2e/tagged_photo.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <fstream>
#include <stdexcept>

namespace lumora::e2e {
namespace {

// An APP1 segment holding a little-endian TIFF structure with one entry: Orientation, a SHORT.
QByteArray ExifSegment(int orientation) {
  QByteArray tiff("II*\0\x08\0\0\0", 8);              // byte order, magic, first IFD at offset 8
  tiff += QByteArray("\x01\0", 2);                    // one entry
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);  // tag 274, SHORT, one value
  tiff += char(orientation);
  tiff += QByteArray("\0\0\0", 3);    // the value's high byte and padding
  tiff += QByteArray("\0\0\0\0", 4);  // no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(payload.size()) + 2;
  QByteArray segment("\xff\xe1", 2);
  segment += char(length >> 8);
  segment += char(length & 0xff);
  return segment + payload;
}

}  // namespace

void WriteTaggedPhoto(const std::string& path, int orientation, Rgb mark, Rgb ground) {
  QImage scene(kSceneWidth, kSceneHeight, QImage::Format_RGB32);
  scene.fill(QColor::fromRgb(ground));
  QPainter(&scene).fillRect(0, 0, kSceneWidth / 2, kSceneHeight / 2, QColor::fromRgb(mark));
  // QTransform turns clockwise for positive angles: the stored pixels undo the tag's turn.
  int against = 0;
  if (orientation == 3) against = 180;
  if (orientation == 6) against = -90;
  if (orientation == 8) against = 90;
  const QImage stored = scene.transformed(QTransform().rotate(against));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!stored.save(&buffer, "JPEG", 95)) throw std::runtime_error("cannot write " + path);
  // Right after the start-of-image marker.
  jpeg.insert(2, ExifSegment(orientation));
  std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
}

}  // namespace lumora::e2e
