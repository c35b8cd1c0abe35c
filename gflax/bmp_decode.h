// Windows and OS/2 bitmaps, and the bitmaps inside Windows icons, decoded by the component itself:
// libvips reads them only through ImageMagick, which the component never uses.
#pragma once

#include <cstddef>
#include <optional>

#include "gflax/vips_backend.h"

namespace gflax {

// Enough of a file's start for a bitmap's headers, masks and palette (at most 1,178 bytes), and
// small enough that reading it again with the rest of the file costs nothing worth naming.
inline constexpr std::size_t kBmpHead = 4096;

// Whether the bytes start as a bitmap: "BM" and a header size this decoder knows.
bool IsBmp(const unsigned char* data, std::size_t size);

// The picture of a Windows icon or cursor file to show: its largest entry, and of those the one
// of the deepest colour, as a PNG or as an icon bitmap. Nothing when the bytes are not an icon
// file or hold no entry that is either.
struct IconEntry {
  std::size_t at = 0;  // where the entry's bytes start in the file
  std::size_t size = 0;
  bool png = false;
};
std::optional<IconEntry> FindIcon(const unsigned char* data, std::size_t size);

// Decodes the bitmap, reduced while its rows are read to cover the box whichever way it is later
// turned (0 x 0: full size), as RGBA bytes or, with native, as the module's native words, into
// pixels from allocate. A header whose picture would pass max_bytes as RGBA is refused with
// kTooLarge before anything is allocated, unless the file holds all its uncompressed rows and
// the reduced picture keeps within the limit; rows the file lacks are black. With icon, the bytes
// are an icon's bitmap entry, from its info header on, its transparency mask after its pixels.
Status DecodeBmp(const unsigned char* data, std::size_t size, int box_width, int box_height,
                 bool native, unsigned long long max_bytes, VipsPicture& picture,
                 const PixelAllocator& allocate, bool icon = false);

// The same for the bitmap file fd of size bytes, read as its rows are rather than held whole
// (unless it is compressed): head holds its first head_size bytes, where its headers are.
Status DecodeBmpFile(int fd, std::size_t size, const unsigned char* head, std::size_t head_size,
                     int box_width, int box_height, bool native, unsigned long long max_bytes,
                     VipsPicture& picture, const PixelAllocator& allocate);

}  // namespace gflax
