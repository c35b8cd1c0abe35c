// EXIF tag values as libvips reports them.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// The metadata names under which libvips may hold the tag: main IFD first, then the EXIF IFD.
std::vector<std::string> VipsExifFieldNames(int tag_id);

// The value part of a libvips EXIF field, "Acme" from "Acme (Acme, ASCII, 5 components, 5 bytes)".
std::string ExifValue(const std::string& vips_field);

}  // namespace gflax
