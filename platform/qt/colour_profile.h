// Pictures with an embedded ICC profile, shown in sRGB, the assumed display space.
#pragma once

#include <QByteArray>
#include <QImage>

namespace lumora::platform::qt {

// Whether the file of the given format (as QImageReader names it) carries an ICC profile. A PNG
// with only gamma and chromaticity chunks does not: it is taken as sRGB like any untagged picture.
bool EmbedsIccProfile(const QByteArray& file, const QByteArray& format);

// image, drawn in RGB32 or premultiplied ARGB32, converted from its colour space to sRGB; left as
// it is when that space is missing, already sRGB or unusable.
void ConvertToSrgb(QImage& image);

}  // namespace lumora::platform::qt
