// JPEG XL pictures decoded by libjxl into one frame of their own and shrunk from it on the
// decoding thread. Through libvips the same decode took twice the time and a third more CPU; with
// libjxl's row callback instead of the frame, libjxl 0.7 holds a frame of floats of its own (225
// against 118 MiB at the peak for 12 MP).
#pragma once

#include <cstddef>

#include "gflax/vips_backend.h"

namespace gflax {

// libjxl decodes on this many threads from now on, the caller's among them: on threads - 1 of its
// own while the caller waits, or on the caller's alone where that would be one.
void UseJxlThreads(int threads);

// The still, 8-bit RGB or RGBA JPEG XL picture in the bytes, unturned and in the colours of
// libjxl's output profile (the one libvips' header carries), shrunk to out_width x out_height (0 x
// 0: as it is) as RGBA bytes with straight alpha in picture.pixels; sets has_alpha and the natural
// size. kUnknownFormat for anything else (animations, grey, deeper samples, premultiplied alpha),
// which libvips' route takes.
Status DecodeJxl(const unsigned char* data, std::size_t size, int out_width, int out_height,
                 VipsPicture& picture, const PixelAllocator& allocate);

}  // namespace gflax
