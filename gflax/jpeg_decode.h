// JPEG decoding straight into the component's pixel buffer, reduced by the decoder's own DCT
// scaling; the fast path for the most common kind of photo.
#pragma once

#include <cstddef>
#include <string>

#include "gflax/pixel_buffer.h"

namespace gflax {

enum class JpegOutcome {
  kDecoded,
  kTooLarge,    // the reduced picture, or the decoder's working memory, passes the limit
  kNotHandled,  // not a JPEG this path decodes (CMYK, damaged header...): try another decoder
};

struct JpegPicture {
  PixelBuffer pixels;  // R, G, B, 255, or native words (see native_words)
  int natural_width = 0;
  int natural_height = 0;
  std::string exif;  // the EXIF segment's payload, "Exif\0\0" mark and all; empty without
  std::string icc;   // the ICC profile, reassembled from its segments; empty without
};

// Decodes the JPEG in bytes at the strongest DCT reduction (1/2, 1/4, 1/8) that still covers
// the box whichever way the picture is later turned; a 0 x 0 box decodes the full size.
// native_words asks for 0xAARRGGBB words in the machine's byte order instead of R, G, B bytes.
// Decoded pixels and the decoder's working memory stay within max_bytes together.
JpegOutcome DecodeJpeg(const unsigned char* bytes, std::size_t size, int box_width,
                       int box_height, bool native_words, unsigned long long max_bytes,
                       JpegPicture& out);

}  // namespace gflax
