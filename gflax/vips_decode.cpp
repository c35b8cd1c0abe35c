// The second half of the component: pictures that libvips decodes, run in its helper.
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "gflax/decode_size.h"
#include "gflax/exif_text.h"
#include "gflax/heif_decode.h"
#include "gflax/icc_srgb.h"
#include "gflax/jxl_decode.h"
#include "gflax/pixels.h"
#include "gflax/vips_backend.h"
#include "gflax/webp_decode.h"

namespace gflax {
namespace {

using vips::VError;
using vips::VImage;
using vips::VOption;

// Pictures are decoded once, front to back, into memory: sequential access needs no temporary
// copy of the whole file's pixels.
VOption* LoadOptions() { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL); }

// The file's content: read whole into memory, or a source that reads it from its descriptor as
// the loader asks, so that a large file is never held whole.
struct Bytes {
  const unsigned char* data;
  std::size_t size;
  const vips::VSource* source = nullptr;
};

// From memory or a descriptor, an SVG has no location of its own, so librsvg resolves no
// reference to other files; remote ones it never fetches.
VImage Open(const Bytes& bytes, VOption* options) {
  if (bytes.source != nullptr) return VImage::new_from_source(*bytes.source, "", options);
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

void* AdmittedLoader(void* item, void* data, void*) {
  auto* load = static_cast<VipsForeignLoadClass*>(item);
  const auto* bytes = static_cast<const Bytes*>(data);
  const bool blocked = VIPS_OPERATION_CLASS(load)->flags & VIPS_OPERATION_BLOCKED;
  const std::string_view nickname(VIPS_OBJECT_CLASS(load)->nickname);
  if (blocked) return nullptr;
  if (bytes->source != nullptr) {
    if (!nickname.ends_with("_source") || load->is_a_source == nullptr) return nullptr;
    return load->is_a_source(bytes->source->get_source()) ? load : nullptr;
  }
  if (!nickname.ends_with("_buffer") || load->is_a_buffer == nullptr) return nullptr;
  return load->is_a_buffer(bytes->data, bytes->size) ? load : nullptr;
}

// The loader libvips would pick, among those not blocked: a blocked loader's own sniffing
// (ImageMagick's) never runs either.
const char* FindLoader(const Bytes& bytes) {
  auto* load = static_cast<VipsForeignLoadClass*>(
      vips_foreign_map("VipsForeignLoad", AdmittedLoader, const_cast<Bytes*>(&bytes), nullptr));
  return load != nullptr ? G_OBJECT_CLASS_NAME(load) : nullptr;
}

void ReadMetadata(const VImage& header, VipsPicture& picture) {
  if (header.get_typeof(VIPS_META_ORIENTATION) != 0) {
    picture.orientation = header.get_int(VIPS_META_ORIENTATION);
  }
  gchar** fields = vips_image_get_fields(header.get_image());
  for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) {
    const std::string_view name(*field);
    if (!name.starts_with("exif-ifd0-") && !name.starts_with("exif-ifd2-")) continue;
    const char* value = nullptr;
    if (vips_image_get_string(header.get_image(), *field, &value) == 0 && value != nullptr) {
      picture.exif.emplace(std::string(name), ExifValue(value));
    }
  }
  g_strfreev(fields);
  vips_error_clear();
}

// A picture one of the component's own decoders made straight at the fit, its profile and
// metadata from libvips' header; kUnknownFormat when the decoder leaves it to libvips' route.
// libvips' loader is let go first (header and decoded are left empty): its JPEG XL loader holds a
// decoder with threads of its own.
template <typename OwnDecode>
Status FromOwnDecoder(VImage& header, VImage& decoded, int box_width, int box_height, bool native,
                      bool either_way, VipsPicture& picture, const OwnDecode& decode) {
  const int width = header.width(), height = header.height();
  lumora::geometry::Size fit = FitFor(width, height, box_width, box_height, either_way);
  if (fit.width >= width || fit.height >= height) fit = {0, 0};
  std::string profile;
  if (header.get_typeof(VIPS_META_ICC_NAME) != 0) {
    std::size_t length = 0;
    const void* blob = header.get_blob(VIPS_META_ICC_NAME, &length);
    profile.assign(static_cast<const char*>(blob), length);
  }
  VipsPicture metadata;
  ReadMetadata(header, metadata);
  decoded = VImage();
  header = VImage();
  const Status status = decode(fit);
  const bool as_header = picture.natural_width == width && picture.natural_height == height;
  if (status != Status::kOk || !as_header) {
    picture = VipsPicture();
    return status == Status::kOk ? Status::kUnknownFormat : status;
  }
  if (!profile.empty()) ProfileToSrgb(profile, false, picture.pixels);
  if (native) ToNativeWords(picture.pixels, picture.has_alpha);
  picture.orientation = metadata.orientation;
  picture.exif = std::move(metadata.exif);
  return Status::kOk;
}

Status Decode(const Bytes& bytes, int box_width, int box_height, bool native,
              const PixelAllocator& allocate, VipsPicture& picture) {
  const char* loader = FindLoader(bytes);
  if (loader == nullptr) {
    vips_error_clear();
    return Status::kUnknownFormat;
  }
  VImage header = Open(bytes, LoadOptions());
  const int natural_width = header.width();
  const int natural_height = header.height();
  const double scale = CoverScale(natural_width, natural_height, box_width, box_height);
  const ReducedLoad load = ReductionFor(loader, scale, natural_width, natural_height);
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

  const bool either_way =
      header.get_typeof(VIPS_META_ORIENTATION) != 0 && header.get_int(VIPS_META_ORIENTATION) >= 5;
  // HEIF and AVIF from libheif's planes, WebP from libwebp, JPEG XL from libjxl, each to the
  // size shown.
  const std::string_view name(loader);
  // They decode from memory: a file read from its descriptor goes libvips' way.
  const bool in_memory = bytes.source == nullptr;
  const bool heif = in_memory && name.starts_with("VipsForeignLoadHeif") && !use_thumbnail;
  const bool webp = in_memory && name.starts_with("VipsForeignLoadWebp");
  const bool jxl = in_memory && name.starts_with("VipsForeignLoadJxl");
  if (heif || webp || jxl) {
    const Status status = FromOwnDecoder(
        header, decoded, box_width, box_height, native, either_way, picture,
        [&](lumora::geometry::Size fit) {
          if (heif)
            return DecodeHeifPlanes(bytes.data, bytes.size, fit.width, fit.height, picture,
                                    allocate);
          if (webp)
            return DecodeWebp(bytes.data, bytes.size, fit.width, fit.height, picture, allocate);
          return DecodeJxl(bytes.data, bytes.size, fit.width, fit.height, picture, allocate);
        });
    if (status != Status::kUnknownFormat) return status;
    header = Open(bytes, LoadOptions());
    decoded = open_decoded(true);
  }

  // Written out once at the size shown, straight into the buffer that is later handed over.
  const lumora::geometry::Size fit =
      FitFor(natural_width, natural_height, box_width, box_height, either_way);
  const auto write = [&](const RgbaImage& rgba) { return WriteFitted(rgba, fit, allocate); };
  // The profile of an RGB picture goes on the pixels at the size shown, as for JPEGs: through
  // libvips it would run at full size, and cost a JPEG XL more than a third of its decode.
  const int colour_bands = decoded.bands() - (decoded.has_alpha() ? 1 : 0);
  const VipsInterpretation kind = decoded.interpretation();
  const bool profile_after =
      decoded.get_typeof(VIPS_META_ICC_NAME) != 0 && colour_bands == 3 &&
      (kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_RGB16);
  RgbaImage rgba;
  try {
    rgba = ToRgba8(decoded, !profile_after);
    picture.pixels = write(rgba);
    if (profile_after && picture.pixels) {
      std::size_t length = 0;
      const void* blob = decoded.get_blob(VIPS_META_ICC_NAME, &length);
      ProfileToSrgb(std::string(static_cast<const char*>(blob), length), false, picture.pixels);
    }
  } catch (const VError&) {
    // A profile that fails only while pixels flow; the file itself may still decode.
    if (decoded.get_typeof(VIPS_META_ICC_NAME) == 0) throw;
    vips_error_clear();
    rgba = ToRgba8(open_decoded(false), false);
    picture.pixels = write(rgba);
  }
  if (!picture.pixels) return Status::kOutOfMemory;
  if (native) ToNativeWords(picture.pixels, rgba.has_alpha);
  ReadMetadata(header, picture);
  picture.natural_width = natural_width;
  picture.natural_height = natural_height;
  picture.has_alpha = rgba.has_alpha;
  return Status::kOk;
}

// The file as libvips reads it through a source of ours: with pread at a place kept here, so
// that it is never mapped nor its descriptor duplicated, and never past the size it had.
struct FileReader {
  int fd;
  std::size_t size;
  std::size_t at = 0;
};

gint64 ReadFile(VipsSourceCustom*, void* buffer, gint64 length, gpointer data) {
  auto* file = static_cast<FileReader*>(data);
  if (length <= 0 || file->at >= file->size) return 0;
  const std::size_t count = std::min(std::size_t(length), file->size - file->at);
  ssize_t got;
  do {
    got = pread(file->fd, buffer, count, off_t(file->at));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  file->at += std::size_t(got);
  return got;
}

gint64 SeekFile(VipsSourceCustom*, gint64 offset, int whence, gpointer data) {
  auto* file = static_cast<FileReader*>(data);
  const gint64 base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? gint64(file->at)
                      : whence == SEEK_END ? gint64(file->size)
                                           : -1;
  if (base < 0 || offset < -base) return -1;
  file->at = std::size_t(base + offset);
  return gint64(file->at);
}

void ForgetReader(gpointer data, GClosure*) { delete static_cast<FileReader*>(data); }

// Decode, its exceptions as statuses.
Status Guarded(const Bytes& bytes, int box_width, int box_height, bool native, VipsPicture& picture,
               const PixelAllocator& allocate) {
  picture = VipsPicture();
  try {
    const Status status = Decode(bytes, box_width, box_height, native, allocate, picture);
    if (status != Status::kOk) picture = VipsPicture();
    return status;
  } catch (const VError&) {
    vips_error_clear();
    picture = VipsPicture();
    return Status::kDecodeFailed;
  } catch (const std::bad_alloc&) {
    picture = VipsPicture();
    return Status::kOutOfMemory;
  }
}

}  // namespace

Status LoadWithVips(const unsigned char* data, std::size_t size, int box_width, int box_height,
                    bool native, VipsPicture& picture, const PixelAllocator& allocate) {
  return Guarded(Bytes{data, size}, box_width, box_height, native, picture, allocate);
}

Status LoadFileWithVips(int fd, std::size_t size, int box_width, int box_height, bool native,
                        VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  VipsSourceCustom* custom = vips_source_custom_new();
  if (custom == nullptr) {
    vips_error_clear();
    return Status::kOutOfMemory;
  }
  // The reader goes with the source's last reference, whatever still holds one.
  auto* reader = new FileReader{fd, size};
  g_signal_connect_data(custom, "read", G_CALLBACK(ReadFile), reader, nullptr, GConnectFlags(0));
  g_signal_connect_data(custom, "seek", G_CALLBACK(SeekFile), reader, ForgetReader,
                        GConnectFlags(0));
  const vips::VSource source(VIPS_SOURCE(custom));
  return Guarded(Bytes{nullptr, size, &source}, box_width, box_height, native, picture, allocate);
}

}  // namespace gflax
