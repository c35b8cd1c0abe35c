// Every picture the module hands to its second half: the header's claims are judged first, then
// bitmaps and icons go to the component's own decoder and the rest to libvips.
#pragma once

#include <cstddef>

#include "gflax/vips_backend.h"

namespace gflax {

// Decodes the file's bytes as LoadWithVips does, whatever their format. Needs StartVips().
Status DecodeOther(const unsigned char* data, std::size_t size, int box_width, int box_height,
                   bool native, VipsPicture& picture,
                   const PixelAllocator& allocate = PixelBuffer::Allocate);

// The same for the open file fd of size bytes: a large bitmap or PNG is read as it is decoded,
// every other file read whole first. Throws std::bad_alloc when the file cannot be held.
Status DecodeOtherFile(int fd, std::size_t size, int box_width, int box_height, bool native,
                       VipsPicture& picture,
                       const PixelAllocator& allocate = PixelBuffer::Allocate);

}  // namespace gflax
