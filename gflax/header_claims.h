// What a picture's header claims about its size, read by the component itself before any
// decoder sees the file: a small file can claim a canvas that a decoder would allocate and fill
// for seconds before it finds the data missing.
#pragma once

#include <cstddef>

namespace gflax {

// Whether the file's header claims a canvas or a frame that a decoder would hold at full size
// whatever the box and that passes max_bytes as RGBA: the GIF screen, every GIF frame and the
// area they span; the PNG header; the WebP animation canvas, its frames and a lossless
// bitstream; the first TIFF directory; every HEIF/AVIF image's ispe and grid canvas; the JPEG XL
// size header.
// Formats that decode reduced (lossy WebP, JPEG, SVG) are judged by libvips' header at the
// reduced size instead. False for other or unknown content, and for headers cut short.
bool ClaimsTooMuch(const unsigned char* data, std::size_t size, unsigned long long max_bytes);

// Whether a HEIF/AVIF file may turn, mirror or crop a picture after decoding it: one of its
// images has such a property, or no property could be read at all.
bool HeifMayTransform(const unsigned char* data, std::size_t size);

}  // namespace gflax
