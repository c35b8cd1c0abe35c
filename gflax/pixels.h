// Turning whatever a loader decoded into 8-bit sRGB with four bands.
#pragma once

#include <vips/vips8>

namespace gflax {

struct RgbaImage {
  vips::VImage image;  // four uchar bands: R, G, B and alpha (255 when has_alpha is false)
  bool has_alpha = false;
};

// The pipeline (still lazy) from a decoded picture to 8-bit sRGB RGBA. With use_icc, an embedded
// profile converts the colours; a profile that libvips cannot use is passed over. Throws VError.
RgbaImage ToRgba8(vips::VImage decoded, bool use_icc);

}  // namespace gflax
