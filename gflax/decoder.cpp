#include "gflax/decoder.h"

#include <vips/vips.h>

#include <cstring>
#include <new>
#include <utility>

#include "gflax/decode_size.h"
#include "gflax/exif_text.h"
#include "gflax/file_bytes.h"
#include "gflax/pixels.h"

namespace gflax {
namespace {

using vips::VError;
using vips::VImage;
using vips::VOption;

constexpr int kOrientationTag = 274;

// Pictures are decoded once, front to back, into memory: sequential access needs no temporary
// copy of the whole file's pixels.
VOption* LoadOptions() { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL); }

// From memory, an SVG has no location of its own, so librsvg resolves no reference to other
// files; remote ones it never fetches.
VImage Open(const FileBytes& bytes, VOption* options) {
  return VImage::new_from_buffer(bytes.data.get(), bytes.size, "", options);
}

unsigned long long Bytes(const VImage& image) {
  return static_cast<unsigned long long>(image.width()) * image.height() * image.bands() *
         vips_format_sizeof(image.format());
}

bool WithinLimit(const VImage& decoded) {
  const auto rgba = static_cast<unsigned long long>(decoded.width()) * decoded.height() * 4;
  return Bytes(decoded) <= kMaxDecodedBytes && rgba <= kMaxDecodedBytes;
}

// The decoder for the picture at its reduced size (the header when nothing is reduced).
VImage Reduced(const FileBytes& bytes, const VImage& header, const ReducedLoad& load) {
  if (load.jpeg_shrink > 1) return Open(bytes, LoadOptions()->set("shrink", load.jpeg_shrink));
  if (load.scale < 1.0) return Open(bytes, LoadOptions()->set("scale", load.scale));
  return header;
}

VipsAngle CounterClockwise(int degrees) {
  switch (degrees) {
    case 90:
      return VIPS_ANGLE_D270;
    case 180:
      return VIPS_ANGLE_D180;
    case 270:
      return VIPS_ANGLE_D90;
    default:
      return VIPS_ANGLE_D0;
  }
}

void FreePixels(unsigned char* pixels) { g_free(pixels); }

}  // namespace

void Decoder::Clear() {
  m_picture.reset();
  m_has_alpha = false;
  m_natural_width = 0;
  m_natural_height = 0;
  m_turn = 0;
  m_orientation.reset();
  m_exif.clear();
}

void Decoder::SetDecodeBox(int width, int height) {
  const bool box = width > 0 && height > 0;
  m_box_width = box ? width : 0;
  m_box_height = box ? height : 0;
}

void Decoder::ReadMetadata(const VImage& header) {
  if (header.get_typeof(VIPS_META_ORIENTATION) != 0) {
    m_orientation = header.get_int(VIPS_META_ORIENTATION);
  }
  gchar** fields = vips_image_get_fields(header.get_image());
  for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) {
    const std::string_view name(*field);
    if (!name.starts_with("exif-ifd0-") && !name.starts_with("exif-ifd2-")) continue;
    const char* value = nullptr;
    if (vips_image_get_string(header.get_image(), *field, &value) == 0 && value != nullptr) {
      m_exif.emplace(std::string(name), ExifValue(value));
    }
  }
  g_strfreev(fields);
  vips_error_clear();
}

Status Decoder::Load(const char* path) {
  Clear();
  if (path == nullptr) return Status::kBadArgument;
  const std::optional<FileBytes> bytes = ReadWholeFile(path);
  if (!bytes) return Status::kUnreadable;
  const char* loader = vips_foreign_find_load_buffer(bytes->data.get(), bytes->size);
  if (loader == nullptr) {
    vips_error_clear();
    return Status::kUnknownFormat;
  }
  try {
    VImage header = Open(*bytes, LoadOptions());
    const int natural_width = header.width();
    const int natural_height = header.height();
    const double scale = CoverScale(natural_width, natural_height, m_box_width, m_box_height);
    const ReducedLoad load = ReductionFor(loader, scale);
    bool use_thumbnail = false;
    if (load.try_thumbnail) {
      const VImage thumbnail = Open(*bytes, LoadOptions()->set("thumbnail", true));
      use_thumbnail = thumbnail.width() < natural_width &&
                      thumbnail.width() >= static_cast<int>(natural_width * scale) &&
                      thumbnail.height() >= static_cast<int>(natural_height * scale);
    }
    // Sequential decoders run once, so a second attempt opens the picture anew.
    const auto open_decoded = [&](bool first) {
      if (use_thumbnail) return Open(*bytes, LoadOptions()->set("thumbnail", true));
      return Reduced(*bytes, first ? header : Open(*bytes, LoadOptions()), load);
    };
    VImage decoded = open_decoded(true);
    if (!WithinLimit(decoded)) return Status::kTooLarge;

    RgbaImage rgba;
    try {
      rgba = ToRgba8(decoded, true);
      rgba.image = rgba.image.copy_memory();
    } catch (const VError&) {
      // A profile that fails only while pixels flow; the file itself may still decode.
      if (decoded.get_typeof(VIPS_META_ICC_NAME) == 0) throw;
      vips_error_clear();
      rgba = ToRgba8(open_decoded(false), false);
      rgba.image = rgba.image.copy_memory();
    }
    ReadMetadata(header);
    m_natural_width = natural_width;
    m_natural_height = natural_height;
    m_has_alpha = rgba.has_alpha;
    m_picture = std::move(rgba.image);
    return Status::kOk;
  } catch (const VError&) {
    vips_error_clear();
    Clear();
    return Status::kDecodeFailed;
  } catch (const std::bad_alloc&) {
    Clear();
    return Status::kOutOfMemory;
  }
}

Status Decoder::ExifText(int tag_id, std::string& text) const {
  text.clear();
  if (!m_picture) return Status::kNoPicture;
  if (tag_id == kOrientationTag) {
    if (m_orientation) text = std::to_string(*m_orientation);
    return Status::kOk;
  }
  for (const std::string& name : VipsExifFieldNames(tag_id)) {
    const auto found = m_exif.find(name);
    if (found != m_exif.end()) {
      text = found->second;
      break;
    }
  }
  return Status::kOk;
}

Status Decoder::Rotate(int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return Status::kBadArgument;
  if (!m_picture) return Status::kNoPicture;
  m_turn = (m_turn + degrees) % 360;
  return Status::kOk;
}

Status Decoder::Picture(gflax_picture& out) const {
  std::memset(&out, 0, sizeof out);
  if (!m_picture) return Status::kNoPicture;
  try {
    const VImage turned = m_turn == 0 ? *m_picture : m_picture->rot(CounterClockwise(m_turn));
    std::size_t size = 0;
    auto* pixels = static_cast<unsigned char*>(turned.write_to_memory(&size));
    const bool sideways = m_turn == 90 || m_turn == 270;
    out.width = turned.width();
    out.height = turned.height();
    out.stride = turned.width() * 4;
    out.has_alpha = m_has_alpha ? 1 : 0;
    out.natural_width = sideways ? m_natural_height : m_natural_width;
    out.natural_height = sideways ? m_natural_width : m_natural_height;
    out.pixels = pixels;
    out.free_pixels = FreePixels;
    return Status::kOk;
  } catch (const VError&) {
    vips_error_clear();
    return Status::kInternal;
  }
}

}  // namespace gflax
