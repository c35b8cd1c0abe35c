// Colours through an embedded ICC profile into sRGB, on pixels already decoded.
#pragma once

#include <string>

#include "gflax/pixel_buffer.h"

namespace gflax {

// Converts the pixels in place from the RGB profile's colours to sRGB; native_words says they are
// 0xAARRGGBB words in the machine's byte order rather than R, G, B, A bytes. Returns false, the
// pixels untouched, for a profile that cannot be used (damaged, or not for RGB).
bool ProfileToSrgb(const std::string& profile, bool native_words, PixelBuffer& pixels);

}  // namespace gflax
