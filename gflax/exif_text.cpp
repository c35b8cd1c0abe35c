#include "gflax/exif_text.h"

#include <libexif/exif-tag.h>

#include <regex>

namespace gflax {

std::vector<std::string> VipsExifFieldNames(int tag_id) {
  std::vector<std::string> names;
  if (tag_id < 0 || tag_id > 0xFFFF) return names;
  // libvips names its fields after libexif's tag names: ifd0 is the main IFD, ifd2 the EXIF one.
  const auto tag = static_cast<ExifTag>(tag_id);
  if (const char* name = exif_tag_get_name_in_ifd(tag, EXIF_IFD_0)) {
    names.push_back(std::string("exif-ifd0-") + name);
  }
  if (const char* name = exif_tag_get_name_in_ifd(tag, EXIF_IFD_EXIF)) {
    names.push_back(std::string("exif-ifd2-") + name);
  }
  return names;
}

std::string ExifValue(const std::string& vips_field) {
  // libvips writes "<value> (<readable value>, <format>, <n> components, <m> bytes)".
  static const std::regex kTail(R"(, [A-Za-z]+, [0-9]+ components, [0-9]+ bytes\)$)");
  std::smatch tail;
  if (!std::regex_search(vips_field, tail, kTail)) return vips_field;
  const std::string head = vips_field.substr(0, static_cast<std::size_t>(tail.position(0)));
  // Text values repeat themselves as the readable value, and may hold " (" of their own.
  if (head.size() >= 2 && (head.size() - 2) % 2 == 0) {
    const std::size_t half = (head.size() - 2) / 2;
    if (head.compare(half, 2, " (") == 0 && head.compare(0, half, head, half + 2) == 0) {
      return head.substr(0, half);
    }
  }
  const std::size_t open = head.find(" (");
  return open == std::string::npos ? head : head.substr(0, open);
}

}  // namespace gflax
