// Reading an EXIF block straight from the file's bytes, for pictures that libvips never sees.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gflax {

struct ExifFields {
  std::optional<int> orientation;  // 1 to 8, from the main IFD
  // Values of the main and EXIF IFDs, under the names VipsExifFieldNames gives, in the form
  // ExifValue takes from libvips' fields.
  std::map<std::string, std::string> values;
};

// The fields of an APP1 EXIF payload ("Exif\0\0" and the TIFF structure); nothing for a block
// that libexif cannot read.
ExifFields ParseExifBlock(const std::string& payload);

}  // namespace gflax
