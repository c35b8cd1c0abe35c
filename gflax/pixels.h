// Turning whatever a loader decoded into 8-bit sRGB with four bands.
#pragma once

#include <vips/vips8>

#include "geometry/fit.h"
#include "gflax/decode_size.h"
#include "gflax/vips_backend.h"

namespace gflax {

struct RgbaImage {
  vips::VImage image;  // uchar bands R, G and B, and alpha after them when has_alpha is true
  bool has_alpha = false;
};

// The pipeline (still lazy) from a decoded picture to 8-bit sRGB RGBA. With use_icc, an embedded
// profile converts the colours; a profile that libvips cannot use is passed over. Throws VError.
RgbaImage ToRgba8(vips::VImage decoded, bool use_icc);

// The RGBA pipeline's pixels, shrunk to fit by area averaging (as they are when fit is no smaller
// than they), in a buffer from allocate; an empty one when allocate has none. The rows are made a
// strip at a time on this thread, so that the picture is never held whole. Throws VError.
PixelBuffer WriteFitted(const RgbaImage& rgba, lumora::geometry::Size fit,
                        const PixelAllocator& allocate);

}  // namespace gflax
