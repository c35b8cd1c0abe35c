// HEIF and AVIF pictures turned into RGBA at the size shown from the planes libheif decodes to:
// a decoder's own Y, Cb and Cr planes each shrunk at its own size, libheif's RGB planes a row at a
// time. Asked for interleaved RGB, libheif first makes those planes, then copies them once more
// into the whole picture (36 MB for 12 MP) that libvips then shrinks.
#pragma once

#include <cstddef>

#include "gflax/vips_backend.h"

namespace gflax {

// The primary picture of the HEIF or AVIF file's bytes, with libheif's transformations applied,
// shrunk by area averaging to out_width x out_height (no larger than it is; 0 x 0: as it is),
// as RGBA bytes with straight alpha in picture.pixels; sets has_alpha and the natural size.
// kUnknownFormat when libheif hands planes of another kind (libvips' route takes those).
Status DecodeHeifPlanes(const unsigned char* data, std::size_t size, int out_width, int out_height,
                        VipsPicture& picture, const PixelAllocator& allocate);

}  // namespace gflax
