// Turning whatever a loader decoded into 8-bit sRGB with four bands.
#pragma once

#include <vips/vips8>

#include "gflax/vips_backend.h"
#include "platform/geometry.h"

namespace gflax {

struct RgbaImage {
  vips::VImage image;  // uchar bands R, G and B, and alpha after them when has_alpha is true
  bool has_alpha = false;
};

// The pipeline (still lazy) from a decoded picture to 8-bit sRGB RGBA. With use_icc, an embedded
// profile converts the colours; a profile that libvips cannot use is passed over. Throws VError.
RgbaImage ToRgba8(vips::VImage decoded, bool use_icc);

// The size the program shows a natural_width x natural_height picture at in the box, so that
// only the pixels shown are made and handed over: the fit, or the natural size for an empty box.
// With either_way it covers the fit turned by 90 degrees too, as a picture whose EXIF turn is
// decided later must.
lumora::platform::Size FitFor(int natural_width, int natural_height, int box_width, int box_height,
                              bool either_way);

// The RGBA pipeline's pixels, shrunk to fit by area averaging (as they are when fit is no smaller
// than they), in a buffer from allocate; an empty one when allocate has none. The rows are made a
// strip at a time on this thread, so that the picture is never held whole. Throws VError.
PixelBuffer WriteFitted(const RgbaImage& rgba, lumora::platform::Size fit,
                        const PixelAllocator& allocate);

}  // namespace gflax
