// The component's second half: every format but plain JPEG, through libvips. It is a module of
// its own, loaded on the first picture that needs it, so that a folder of JPEGs never pays for
// libvips and the dozens of libraries it brings.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "gflax/pixel_buffer.h"
#include "gflax/status.h"

namespace gflax {

// File name of the second half, looked for beside the module only.
inline constexpr char kVipsBackendFile[] = "GflAx.vips.so";
// Both halves are built together; a half from another build is refused.
inline constexpr int kVipsBackendVersion = 1;

// One picture decoded by libvips, unturned.
struct VipsPicture {
  PixelBuffer pixels;
  bool has_alpha = false;
  int natural_width = 0;  // as in the file
  int natural_height = 0;
  std::optional<int> orientation;
  std::map<std::string, std::string> exif;  // libvips field name to value text
};

// What the second half exports as gflax_vips_backend(), null when libvips cannot start.
struct VipsBackend {
  int version;  // kVipsBackendVersion
  // Decodes the file's bytes, reduced where the format allows to still cover the box (0 x 0:
  // full size), as RGBA bytes or, with native, as the module's native words.
  Status (*load)(const unsigned char* data, std::size_t size, int box_width, int box_height,
                 bool native, VipsPicture& picture);
};

// The second half, loaded once per process from the folder this module was loaded from; null
// when it is missing, from another build, or libvips cannot start.
const VipsBackend* LoadedVipsBackend();

}  // namespace gflax
