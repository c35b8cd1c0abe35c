// PNGs decoded by the component itself through libpng, a row at a time as they are read from the
// file and shrunk as they come, in the process that asks: neither the file nor the full-size
// picture is ever held.
#pragma once

#include <atomic>
#include <cstddef>

#include "gflax/vips_backend.h"

namespace gflax {

// Whether the bytes start as a PNG whose rows come in order: the signature, then a header that
// is not interlaced (an interlaced one fills its rows in seven passes over the whole picture).
bool IsSequentialPng(const unsigned char* head, std::size_t size);

// Decodes the PNG file, read on from where it is, reduced while its rows are read to cover the box
// whichever way it is later turned (0 x 0: full size), as RGBA bytes or, with native, as the
// module's native words, with its embedded RGB profile applied, into pixels from allocate.
// Its EXIF block gives the orientation and fields. A picture that would pass max_bytes as it is
// reduced is refused with kTooLarge before anything is allocated; rows the file lacks or cannot
// give are black. While cancelled is set it gives up with kCancelled.
Status DecodePngFile(PictureFile& file, int box_width, int box_height, bool native,
                     unsigned long long max_bytes, const std::atomic<bool>& cancelled,
                     VipsPicture& picture, const PixelAllocator& allocate = PixelBuffer::Allocate);

}  // namespace gflax
