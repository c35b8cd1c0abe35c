// WebP pictures decoded by libwebp straight into the buffer handed over, scaled to the size shown
// as they are decoded. Through libvips the same decode ran on its worker threads, which then
// stayed, into a picture of its own that was copied once more.
#pragma once

#include <cstddef>

#include "gflax/vips_backend.h"

namespace gflax {

// The still WebP picture in the bytes, scaled by libwebp to out_width x out_height (no larger than
// it is; 0 x 0: as it is), as RGBA bytes with straight alpha in picture.pixels; sets has_alpha and
// the natural size. kUnknownFormat for an animation or what libwebp does not take as WebP
// (libvips' route takes those).
Status DecodeWebp(const unsigned char* data, std::size_t size, int out_width, int out_height,
                  VipsPicture& picture, const PixelAllocator& allocate);

}  // namespace gflax
