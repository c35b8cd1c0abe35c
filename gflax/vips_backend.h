// The component's second half: every format but the JPEGs, bitmaps and PNGs the module reads
// itself, through libvips. The module reaches it through a sandboxed helper process
// (helper_client.cpp), so that nothing a decoder does to a hostile file reaches the program; a
// fuzzing build links the same decode in-process instead (vips_in_process.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gflax/file_bytes.h"
#include "gflax/pixel_buffer.h"
#include "gflax/status.h"

namespace gflax {

// One picture decoded by libvips, unturned.
struct VipsPicture {
  PixelBuffer pixels;
  bool has_alpha = false;
  int natural_width = 0;  // as in the file
  int natural_height = 0;
  std::optional<int> orientation;
  std::map<std::string, std::string> exif;  // libvips field name to value text
};

// Where a decode writes its width x height pixels; empty when no memory can be had.
using PixelAllocator = std::function<PixelBuffer(int width, int height)>;

// Decodes the file's bytes, reduced where the format allows to still cover the box (0 x 0: full
// size), as RGBA bytes or, with native, as the module's native words, into pixels from allocate.
// Needs StartVips().
Status LoadWithVips(const unsigned char* data, std::size_t size, int box_width, int box_height,
                    bool native, VipsPicture& picture,
                    const PixelAllocator& allocate = PixelBuffer::Allocate);

// The same for the open file fd of size bytes, read by libvips from the descriptor as its loader
// asks rather than held whole. For formats that libvips decodes itself front to back (PNG).
Status LoadFileWithVips(int fd, std::size_t size, int box_width, int box_height, bool native,
                        VipsPicture& picture,
                        const PixelAllocator& allocate = PixelBuffer::Allocate);

// The second half as one component instance uses it, from one thread at a time.
class VipsBackend {
 public:
  // The module's: its own helper process.
  static std::unique_ptr<VipsBackend> Make();
  virtual ~VipsBackend() = default;
  // Decodes the open file from its start, at most file.size() bytes, as LoadWithVips does; with
  // ahead (nobody waits for it yet), its decoders on one thread.
  virtual Status Load(PictureFile& file, int box_width, int box_height, bool native, bool ahead,
                      VipsPicture& picture) = 0;
  // From any thread: while on, a Load under way gives up at once with kCancelled.
  virtual void SetCancelled(bool on) = 0;
};

}  // namespace gflax
