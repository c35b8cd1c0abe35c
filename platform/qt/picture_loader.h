// The picture file loader: BMP, GIF, JPEG, PNG and whatever else Qt reads.
#pragma once

#include <QByteArray>
#include <QSize>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

// Decodes request.path; null when the file is not a readable picture. The box
// is in logical pixels, devicePixelRatio of them to a device pixel. Safe to
// call from any thread.
PicturePtr LoadPicture(const DecodeRequest& request, qreal devicePixelRatio = 1.0);

// Decodes a file's bytes as LoadPicture does, for a box of the given size in
// device pixels (0 x 0: full size); null when they are not a picture it reads.
PicturePtr DecodePicture(const QByteArray& data, int boxWidth, int boxHeight);

// The size a JPEG of the given natural size is decoded at so that it still
// covers the box when fitted into it: the natural size reduced by 2, 4 or 8,
// or the natural size itself. A box of 0 x 0 asks for the natural size.
QSize ReducedJpegSize(QSize natural, int boxWidth, int boxHeight);

// Whether a JPEG, from the first bytes of its file, would have libjpeg hold every coefficient at
// once (a progressive frame, or a first scan without every component) and more than a picture
// may take; such files are refused before decoding. False for what is no JPEG.
bool JpegCoefficientsTooLarge(const QByteArray& head);

}  // namespace lumora::platform::qt
