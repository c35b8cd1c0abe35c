#include "gflax/heif_decode.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "gflax/row_resampler.h"

namespace gflax {
namespace {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

bool Ok(const heif_error& error) { return error.code == heif_error_Ok; }

// One plane's samples, 8 bits a byte or more bits in 16-bit words.
struct Plane {
  const std::uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  int bits = 8;
};

std::optional<Plane> PlaneOf(const heif_image* image, heif_channel channel) {
  Plane plane;
  plane.data = heif_image_get_plane_readonly(image, channel, &plane.stride);
  plane.width = heif_image_get_width(image, channel);
  plane.height = heif_image_get_height(image, channel);
  plane.bits = heif_image_get_bits_per_pixel_range(image, channel);
  if (plane.data == nullptr || plane.width <= 0 || plane.height <= 0 || plane.bits < 1 ||
      plane.bits > 16 || plane.stride < plane.width * (plane.bits > 8 ? 2 : 1)) {
    return std::nullopt;
  }
  return plane;
}

// A sample of bits bits as a byte, rounded.
std::vector<unsigned char> ByteTable(int bits) {
  const int count = 1 << bits;
  std::vector<unsigned char> table(static_cast<std::size_t>(count));
  for (int v = 0; v < count; ++v) {
    table[std::size_t(v)] = static_cast<unsigned char>((v * 255 + (count - 1) / 2) / (count - 1));
  }
  return table;
}

// Rows of RGBA bytes from the planes libheif decodes to: R, G and B (or one grey) and alpha,
// each of its own depth. Every pixel of the picture passes through here.
class RowConverter {
 public:
  RowConverter(std::vector<Plane> colour, std::optional<Plane> alpha)
      : m_colour(std::move(colour)), m_alpha(alpha) {
    for (const Plane& plane : m_colour) m_bytes.push_back(ByteTable(plane.bits));
    if (m_alpha) m_alpha_bytes = ByteTable(m_alpha->bits);
  }

  void Row(int y, unsigned char* rgba) const {
    const int width = m_colour[0].width;
    for (int channel = 0; channel < 3; ++channel) {
      const std::size_t plane = m_colour.size() == 1 ? 0 : std::size_t(channel);
      Channel(m_colour[plane], m_bytes[plane], y, width, rgba + channel);
    }
    if (m_alpha) {
      Channel(*m_alpha, m_alpha_bytes, y, width, rgba + 3);
    } else {
      for (int x = 0; x < width; ++x) rgba[x * 4 + 3] = 255;
    }
  }

 private:
  // One channel of the row into every fourth byte; a plane narrower or shorter than the picture
  // repeats its last sample.
  static void Channel(const Plane& plane, const std::vector<unsigned char>& bytes, int y, int width,
                      unsigned char* to) {
    const std::uint8_t* row =
        plane.data + std::size_t(std::min(y, plane.height - 1)) * plane.stride;
    const int have = std::min(width, plane.width);
    const int top = int(bytes.size()) - 1;
    if (plane.bits > 8) {
      const auto* words = reinterpret_cast<const std::uint16_t*>(row);
      for (int x = 0; x < width; ++x)
        to[x * 4] = bytes[std::min<int>(words[std::min(x, have - 1)], top)];
    } else if (plane.bits == 8) {
      for (int x = 0; x < have; ++x) to[x * 4] = row[x];
      for (int x = have; x < width; ++x) to[x * 4] = row[have - 1];
    } else {
      for (int x = 0; x < width; ++x)
        to[x * 4] = bytes[std::min<int>(row[std::min(x, have - 1)], top)];
    }
  }

  std::vector<Plane> m_colour;
  std::optional<Plane> m_alpha;
  std::vector<std::vector<unsigned char>> m_bytes;
  std::vector<unsigned char> m_alpha_bytes;
};

}  // namespace

Status DecodeHeifPlanes(const unsigned char* data, std::size_t size, int out_width, int out_height,
                        VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return Status::kOutOfMemory;
  if (!Ok(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr))) {
    return Status::kDecodeFailed;
  }
  heif_image_handle* raw_handle = nullptr;
  if (!Ok(heif_context_get_primary_image_handle(context.get(), &raw_handle))) {
    return Status::kDecodeFailed;
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  heif_image* raw_image = nullptr;
  // Left to itself libheif makes colour pictures planar RGB, its one conversion, through the
  // matrix and range the file gives; grey stays grey. Rotated and mirrored as the file says,
  // with alpha among the planes.
  if (!Ok(heif_decode_image(handle.get(), &raw_image, heif_colorspace_undefined,
                            heif_chroma_undefined, options.get()))) {
    return Status::kDecodeFailed;
  }
  std::unique_ptr<heif_image, ImageRelease> image(raw_image);
  const heif_colorspace space = heif_image_get_colorspace(image.get());
  const heif_chroma chroma = heif_image_get_chroma_format(image.get());
  std::vector<heif_channel> channels;
  if (chroma == heif_chroma_monochrome) {
    channels = {heif_channel_Y};
  } else if (space == heif_colorspace_RGB && chroma == heif_chroma_444) {
    channels = {heif_channel_R, heif_channel_G, heif_channel_B};
  } else {
    return Status::kUnknownFormat;
  }
  std::vector<Plane> colour;
  for (const heif_channel channel : channels) {
    const std::optional<Plane> plane = PlaneOf(image.get(), channel);
    if (!plane) return Status::kUnknownFormat;
    colour.push_back(*plane);
  }
  std::optional<Plane> alpha;
  if (heif_image_has_channel(image.get(), heif_channel_Alpha)) {
    alpha = PlaneOf(image.get(), heif_channel_Alpha);
    if (!alpha) return Status::kUnknownFormat;
  }
  const int width = colour[0].width, height = colour[0].height;
  if (out_width <= 0 || out_height <= 0) out_width = width, out_height = height;
  out_width = std::min(out_width, width);
  out_height = std::min(out_height, height);
  const bool shrink = out_width < width || out_height < height;
  const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.get()) != 0;
  const RowConverter converter(colour, alpha);
  try {
    PixelBuffer pixels = allocate(out_width, out_height);
    if (!pixels) return Status::kOutOfMemory;
    std::vector<unsigned char> row(shrink ? std::size_t(width) * 4 : 0);
    std::optional<RowResampler> resampler;
    if (shrink) resampler.emplace(width, height, out_width, out_height);
    int emitted = 0;
    for (int y = 0; y < height; ++y) {
      unsigned char* to = shrink ? row.data() : pixels.row(y);
      converter.Row(y, to);
      if (!shrink) continue;
      // Colour weighted by alpha as it is averaged, so that clear pixels lend it to no edge.
      if (alpha && !premultiplied) Premultiply(to, width);
      if (resampler->Push(to, pixels.row(emitted))) ++emitted;
    }
    if (alpha && (shrink || premultiplied)) Unpremultiply(pixels);
    picture.pixels = std::move(pixels);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  picture.has_alpha = alpha.has_value();
  picture.natural_width = width;
  picture.natural_height = height;
  return Status::kOk;
}

}  // namespace gflax
