#include "gflax/decoder.h"

#include <vips/vips.h>

#include <cstring>
#include <new>
#include <utility>

#include "gflax/decode_size.h"
#include "gflax/exif_block.h"
#include "gflax/exif_text.h"
#include "gflax/file_bytes.h"
#include "gflax/icc_srgb.h"
#include "gflax/jpeg_decode.h"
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

// The file's content, read whole into memory.
struct Bytes {
  const unsigned char* data;
  std::size_t size;
};

// From memory, an SVG has no location of its own, so librsvg resolves no reference to other
// files; remote ones it never fetches.
VImage Open(const Bytes& bytes, VOption* options) {
  return VImage::new_from_buffer(bytes.data, bytes.size, "", options);
}

unsigned long long ByteSize(const VImage& image) {
  return static_cast<unsigned long long>(image.width()) * image.height() * image.bands() *
         vips_format_sizeof(image.format());
}

bool WithinLimit(const VImage& decoded) {
  const auto rgba = static_cast<unsigned long long>(decoded.width()) * decoded.height() * 4;
  return ByteSize(decoded) <= kMaxDecodedBytes && rgba <= kMaxDecodedBytes;
}

// The decoder for the picture at its reduced size (the header when nothing is reduced).
VImage Reduced(const Bytes& bytes, const VImage& header, const ReducedLoad& load) {
  if (load.jpeg_shrink > 1) return Open(bytes, LoadOptions()->set("shrink", load.jpeg_shrink));
  if (load.scale < 1.0) return Open(bytes, LoadOptions()->set("scale", load.scale));
  return header;
}

void FreePixels(unsigned char* pixels) { g_free(pixels); }

}  // namespace

void Decoder::Clear() {
  m_loaded = false;
  m_pixels = PixelBuffer();
  m_jpeg.reset();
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

Status Decoder::SetLayout(int layout) {
  if (layout != GFLAX_LAYOUT_RGBA && layout != GFLAX_LAYOUT_NATIVE) return Status::kBadArgument;
  m_native = layout == GFLAX_LAYOUT_NATIVE;
  return Status::kOk;
}

Status Decoder::Load(const char* path) {
  Clear();
  if (path == nullptr) return Status::kBadArgument;
  std::optional<PictureFile> file = PictureFile::Open(path);
  if (!file) return Status::kUnreadable;
  // Held open until the picture is handed over, so that the turn is made as it decodes.
  if (const std::optional<Status> jpeg = LoadJpeg(*file)) return *jpeg;
  // libvips takes the bytes from memory: read whole, anew from the start of the same file.
  const std::optional<FileBytes> bytes = file->ReadWhole();
  if (!bytes) return Status::kUnreadable;
  return LoadThroughVips(bytes->data.get(), bytes->size);
}

std::optional<Status> Decoder::LoadJpeg(PictureFile& file) {
  auto jpeg = std::make_unique<JpegReader>();
  const JpegOutcome outcome =
      jpeg->Open(file, m_box_width, m_box_height, m_native, kMaxDecodedBytes);
  if (outcome == JpegOutcome::kNotHandled) return std::nullopt;
  if (outcome == JpegOutcome::kTooLarge) return Status::kTooLarge;
  ExifFields exif = ParseExifBlock(jpeg->exif());
  m_orientation = exif.orientation;
  m_exif = std::move(exif.values);
  m_natural_width = jpeg->natural_width();
  m_natural_height = jpeg->natural_height();
  m_has_alpha = false;
  m_jpeg = std::move(jpeg);
  m_loaded = true;
  return Status::kOk;
}

Status Decoder::LoadThroughVips(const unsigned char* data, std::size_t size) {
  const Bytes bytes{data, size};
  const char* loader = vips_foreign_find_load_buffer(bytes.data, bytes.size);
  if (loader == nullptr) {
    vips_error_clear();
    return Status::kUnknownFormat;
  }
  try {
    VImage header = Open(bytes, LoadOptions());
    const int natural_width = header.width();
    const int natural_height = header.height();
    const double scale = CoverScale(natural_width, natural_height, m_box_width, m_box_height);
    const ReducedLoad load = ReductionFor(loader, scale);
    bool use_thumbnail = false;
    if (load.try_thumbnail) {
      const VImage thumbnail = Open(bytes, LoadOptions()->set("thumbnail", true));
      use_thumbnail = thumbnail.width() < natural_width &&
                      thumbnail.width() >= static_cast<int>(natural_width * scale) &&
                      thumbnail.height() >= static_cast<int>(natural_height * scale);
    }
    // Sequential decoders run once, so a second attempt opens the picture anew.
    const auto open_decoded = [&](bool first) {
      if (use_thumbnail) return Open(bytes, LoadOptions()->set("thumbnail", true));
      return Reduced(bytes, first ? header : Open(bytes, LoadOptions()), load);
    };
    VImage decoded = open_decoded(true);
    if (!WithinLimit(decoded)) return Status::kTooLarge;

    // Written out once, straight into the buffer that is later handed over.
    const auto write = [](const RgbaImage& rgba) {
      std::size_t written = 0;
      auto* pixels = static_cast<unsigned char*>(rgba.image.write_to_memory(&written));
      return PixelBuffer::Adopt(pixels, rgba.image.width(), rgba.image.height());
    };
    RgbaImage rgba;
    try {
      rgba = ToRgba8(decoded, true);
      m_pixels = write(rgba);
    } catch (const VError&) {
      // A profile that fails only while pixels flow; the file itself may still decode.
      if (decoded.get_typeof(VIPS_META_ICC_NAME) == 0) throw;
      vips_error_clear();
      rgba = ToRgba8(open_decoded(false), false);
      m_pixels = write(rgba);
    }
    if (!m_pixels) return Status::kOutOfMemory;
    if (m_native) ToNativeWords(m_pixels, rgba.has_alpha);
    ReadMetadata(header);
    m_natural_width = natural_width;
    m_natural_height = natural_height;
    m_has_alpha = rgba.has_alpha;
    m_loaded = true;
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
  if (!m_loaded) return Status::kNoPicture;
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
  if (!m_pixels && !m_jpeg) return Status::kNoPicture;
  m_turn = (m_turn + degrees) % 360;
  return Status::kOk;
}

Status Decoder::Picture(gflax_picture& out) {
  std::memset(&out, 0, sizeof out);
  if (!m_pixels && !m_jpeg) return Status::kNoPicture;
  // Turned only now, on the reduced pixels, and only once.
  PixelBuffer turned;
  if (m_jpeg) {
    turned = m_jpeg->Decode(m_turn);
    // A profile that cannot be used leaves the colours as they are.
    if (turned && !m_jpeg->icc().empty()) ProfileToSrgb(m_jpeg->icc(), m_native, turned);
    m_jpeg.reset();
  } else {
    turned = Turned(std::move(m_pixels), m_turn);
  }
  if (!turned) return Status::kDecodeFailed;
  const bool sideways = m_turn == 90 || m_turn == 270;
  m_turn = 0;
  out.width = turned.width();
  out.height = turned.height();
  out.stride = static_cast<int>(turned.stride());
  out.has_alpha = m_has_alpha ? 1 : 0;
  out.natural_width = sideways ? m_natural_height : m_natural_width;
  out.natural_height = sideways ? m_natural_width : m_natural_height;
  out.pixels = turned.Release();
  out.free_pixels = FreePixels;
  return Status::kOk;
}

}  // namespace gflax
