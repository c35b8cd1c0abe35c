// A 24-megapixel test photo made at run time: smooth colour gradients with
// grain, so a JPEG of it decodes like a camera's.
#pragma once

#include <vips/vips8>

namespace lumora::bench {

// 6000 x 4000, three 8-bit bands, sRGB.
vips::VImage SyntheticPhoto();

}  // namespace lumora::bench
