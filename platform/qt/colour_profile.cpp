#include "platform/qt/colour_profile.h"

#include <QColorSpace>
#include <QtEndian>

namespace lumora::platform::qt {
namespace {

// Chunks are walked up to the pixels, where the profile must come before.
bool PngHasIccpChunk(const QByteArray& file) {
  constexpr qsizetype kSignature = 8, kChunkOverhead = 12;
  qsizetype at = kSignature;
  while (at + 8 <= file.size()) {
    const auto length = qFromBigEndian<quint32>(file.constData() + at);
    const QByteArray type = file.mid(at + 4, 4);
    if (type == "iCCP") return true;
    if (type == "IDAT" || type == "IEND") return false;
    if (length > quint32(file.size())) return false;
    at += kChunkOverhead + qsizetype(length);
  }
  return false;
}

}  // namespace

bool EmbedsIccProfile(const QByteArray& file, const QByteArray& format) {
  // Qt's other readers take a colour space only from an ICC profile.
  return format != "png" || PngHasIccpChunk(file);
}

void ConvertToSrgb(QImage& image) {
  const QColorSpace space = image.colorSpace();
  // A profile Qt cannot parse or use (broken, CMYK, grey) gives no valid space: shown as it is.
  if (!space.isValid() || space == QColorSpace::SRgb) return;
  image.convertToColorSpace(QColorSpace::SRgb);
}

}  // namespace lumora::platform::qt
