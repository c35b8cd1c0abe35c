/*
 * Describes the picture as a libvips pipeline: a gradient per band, shared grain, then a cast that
 * clips to 0 to 255. Pixels are computed only when a caller reads them.
 */
#include "bench/synthetic_photo.h"

#include <vector>

namespace lumora::bench {

vips::VImage SyntheticPhoto() {
  using vips::VImage;
  VImage xy = VImage::xyz(6000, 4000);
  VImage x = xy[0], y = xy[1];
  VImage r = (x / 6000.0) * 200 + 30;
  VImage g = ((x + y) / 10000.0) * 180 + 40;
  VImage b = ((x * y) / 24e6).sin() * 60 + 120;
  // This single band is added to all three colours, so the grain changes brightness rather than
  // hue.
  VImage grain = VImage::gaussnoise(6000, 4000, VImage::option()->set("sigma", 12.0));
  VImage picture = (VImage::bandjoin(std::vector<VImage>{r, g, b}) + grain).cast(VIPS_FORMAT_UCHAR);
  return picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace lumora::bench
