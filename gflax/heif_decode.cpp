#include "gflax/heif_decode.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "gflax/header_claims.h"
#include "gflax/heif_decoders.h"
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

// The plane, when its samples and rows are there to be read as it says.
std::optional<Plane> Checked(const Plane& plane) {
  if (plane.data == nullptr || plane.width <= 0 || plane.height <= 0 || plane.bits < 1 ||
      plane.bits > 16 || plane.stride < plane.width * (plane.bits > 8 ? 2 : 1)) {
    return std::nullopt;
  }
  return plane;
}

std::optional<Plane> PlaneOf(const heif_image* image, heif_channel channel) {
  Plane plane;
  plane.data = heif_image_get_plane_readonly(image, channel, &plane.stride);
  plane.width = heif_image_get_width(image, channel);
  plane.height = heif_image_get_height(image, channel);
  plane.bits = heif_image_get_bits_per_pixel_range(image, channel);
  return Checked(plane);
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

// Row y of a plane as width bytes through its table, into every step-th byte of to; a plane
// narrower or shorter than that repeats its last sample.
void SampleRow(const Plane& plane, const std::vector<unsigned char>& bytes, int y, int width,
               unsigned char* to, int step) {
  const std::uint8_t* row = plane.data + std::size_t(std::min(y, plane.height - 1)) * plane.stride;
  const int have = std::min(width, plane.width);
  const int top = int(bytes.size()) - 1;
  if (plane.bits > 8) {
    const auto* words = reinterpret_cast<const std::uint16_t*>(row);
    for (int x = 0; x < width; ++x)
      to[std::size_t(x) * step] = bytes[std::min<int>(words[std::min(x, have - 1)], top)];
  } else if (plane.bits == 8) {
    for (int x = 0; x < have; ++x) to[std::size_t(x) * step] = row[x];
    for (int x = have; x < width; ++x) to[std::size_t(x) * step] = row[have - 1];
  } else {
    for (int x = 0; x < width; ++x)
      to[std::size_t(x) * step] = bytes[std::min<int>(row[std::min(x, have - 1)], top)];
  }
}

// 1 where a chroma plane has half the luma's samples along a side (rounded up), else 0.
int ChromaShift(int chroma, int luma) { return chroma * 2 <= luma + 1 ? 1 : 0; }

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
      SampleRow(m_colour[plane], m_bytes[plane], y, width, rgba + channel, 4);
    }
    if (m_alpha) {
      SampleRow(*m_alpha, m_alpha_bytes, y, width, rgba + 3, 4);
    } else {
      for (int x = 0; x < width; ++x) rgba[x * 4 + 3] = 255;
    }
  }

 private:
  std::vector<Plane> m_colour;
  std::optional<Plane> m_alpha;
  std::vector<std::vector<unsigned char>> m_bytes;
  std::vector<unsigned char> m_alpha_bytes;
};

// How Y, Cb and Cr make R, G and B, as libheif would turn them: by the file's colour box, else
// by what the stream says, else by libheif's default, BT.601 at full range.
struct Coefficients {
  bool identity = false;  // the planes hold G, B and R themselves, in that order
  bool full_range = true;
  float kr = 0.299f, kb = 0.114f;
};

Coefficients CoefficientsOf(const heif_image_handle* handle,
                            const std::optional<DecodedPlanes::Colours>& stream) {
  Coefficients out;
  int matrix = 0, primaries = 0;
  heif_color_profile_nclx* nclx = nullptr;
  if (Ok(heif_image_handle_get_nclx_color_profile(handle, &nclx)) && nclx != nullptr) {
    out.full_range = nclx->full_range_flag != 0;
    matrix = nclx->matrix_coefficients, primaries = nclx->color_primaries;
    heif_nclx_color_profile_free(nclx);
  } else if (stream) {
    out.full_range = stream->full_range;
    matrix = stream->matrix, primaries = stream->primaries;
  } else {
    return out;
  }
  if (matrix == 12 || matrix == 13) {
    // Derived from the primaries: those of BT.709 and BT.2020 give their own matrices.
    matrix = primaries == 1 ? 1 : primaries == 9 ? 9 : 6;
  }
  switch (matrix) {
    case 0:
      out.identity = true;
      break;
    case 1:
      out.kr = 0.2126f, out.kb = 0.0722f;
      break;
    case 4:
      out.kr = 0.30f, out.kb = 0.11f;
      break;
    case 7:
      out.kr = 0.212f, out.kb = 0.087f;
      break;
    case 9:
    case 10:
      out.kr = 0.2627f, out.kb = 0.0593f;
      break;
    default:
      break;
  }
  return out;
}

// Rows of Y, Cb, Cr and 255, a byte each, from the planes a decoder made, the chroma sample
// nearest each pixel taken, as libheif takes it. Averaging commutes with the matrix, so these are
// shrunk first and only the pixels shown are turned into RGB.
class YcbcrRows {
 public:
  YcbcrRows(const Plane& luma, const Plane& cb, const Plane& cr)
      : m_luma(luma),
        m_cb(cb),
        m_cr(cr),
        m_luma_bytes(ByteTable(luma.bits)),
        m_chroma_bytes(ByteTable(cb.bits)) {
    m_shift_x = ChromaShift(cb.width, luma.width);
    m_shift_y = ChromaShift(cb.height, luma.height);
    m_bytes = luma.bits == 8 && cb.bits == 8 && cr.bits == 8;
  }

  void Row(int y, unsigned char* out) const {
    const bool wide = m_luma.bits > 8;
    if (m_bytes) {
      m_shift_x == 1 ? PackBytes<1>(y, out) : PackBytes<0>(y, out);
    } else if (m_shift_x == 1) {
      wide ? Pack<std::uint16_t, 1>(y, out) : Pack<std::uint8_t, 1>(y, out);
    } else {
      wide ? Pack<std::uint16_t, 0>(y, out) : Pack<std::uint8_t, 0>(y, out);
    }
  }

 private:
  template <typename Sample>
  static const Sample* RowOf(const Plane& plane, int y) {
    return reinterpret_cast<const Sample*>(plane.data + std::size_t(std::min(y, plane.height - 1)) *
                                                            plane.stride);
  }

  template <typename Sample, int kShiftX>
  void Pack(int y, unsigned char* out) const {
    const Sample* luma = RowOf<Sample>(m_luma, y);
    const Sample* cb = RowOf<Sample>(m_cb, y >> m_shift_y);
    const Sample* cr = RowOf<Sample>(m_cr, y >> m_shift_y);
    const int top = int(m_luma_bytes.size()) - 1;
    const int chroma_width = std::min(m_cb.width, m_cr.width);
    for (int x = 0; x < m_luma.width; ++x, out += 4) {
      const int cx = std::min(x >> kShiftX, chroma_width - 1);
      out[0] = m_luma_bytes[std::min<int>(luma[x], top)];
      out[1] = m_chroma_bytes[std::min<int>(cb[cx], top)];
      out[2] = m_chroma_bytes[std::min<int>(cr[cx], top)];
      out[3] = 255;
    }
  }

  // Samples of 8 bits, which every photo has, are bytes already: no table, no clamp.
  template <int kShiftX>
  void PackBytes(int y, unsigned char* out) const {
    const std::uint8_t* luma = RowOf<std::uint8_t>(m_luma, y);
    const std::uint8_t* cb = RowOf<std::uint8_t>(m_cb, y >> m_shift_y);
    const std::uint8_t* cr = RowOf<std::uint8_t>(m_cr, y >> m_shift_y);
    const int chroma_width = std::min(m_cb.width, m_cr.width);
    // The chroma planes cover the row but perhaps for the last pixel, done apart.
    const int whole = std::min(m_luma.width, chroma_width << kShiftX);
    for (int x = 0; x < whole; ++x, out += 4) {
      out[0] = luma[x];
      out[1] = cb[x >> kShiftX];
      out[2] = cr[x >> kShiftX];
      out[3] = 255;
    }
    for (int x = whole; x < m_luma.width; ++x, out += 4) {
      out[0] = luma[x];
      out[1] = cb[chroma_width - 1];
      out[2] = cr[chroma_width - 1];
      out[3] = 255;
    }
  }

  Plane m_luma, m_cb, m_cr;
  std::vector<unsigned char> m_luma_bytes, m_chroma_bytes;
  int m_shift_x = 0, m_shift_y = 0;
  bool m_bytes = false;
};

// Rounded to the nearest byte by adding a half: lroundf was a call for each channel of each pixel.
unsigned char Clamped(float value) {
  return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// Pixels of Y, Cb, Cr and 255 made R, G, B and 255 in place.
void ToRgb(PixelBuffer& pixels, const Coefficients& c) {
  float luma_scale = 1.0f, chroma_scale = 1.0f, luma_offset = 0.0f;
  if (!c.full_range) {
    luma_scale = 255.0f / 219.0f, chroma_scale = 255.0f / 224.0f, luma_offset = 16.0f;
  }
  const float kg = 1.0f - c.kr - c.kb;
  const float r_cr = 2.0f * (1.0f - c.kr), b_cb = 2.0f * (1.0f - c.kb);
  const float g_cr = 2.0f * c.kr * (1.0f - c.kr) / kg, g_cb = 2.0f * c.kb * (1.0f - c.kb) / kg;
  for (int y = 0; y < pixels.height(); ++y) {
    unsigned char* p = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x, p += 4) {
      if (c.identity) {
        const unsigned char g = p[0], b = p[1], r = p[2];
        p[0] = r, p[1] = g, p[2] = b;
        continue;
      }
      const float luma = (float(p[0]) - luma_offset) * luma_scale;
      const float cb = (float(p[1]) - 128.0f) * chroma_scale;
      const float cr = (float(p[2]) - 128.0f) * chroma_scale;
      p[0] = Clamped(luma + r_cr * cr);
      p[1] = Clamped(luma - g_cr * cr - g_cb * cb);
      p[2] = Clamped(luma + b_cb * cb);
    }
  }
}

// The rows a function makes, shrunk to out_width x out_height (no larger than the picture; 0 x 0:
// as it is) into a buffer from allocate.
template <typename Rows>
Status Write(const Rows& rows, int width, int height, int out_width, int out_height, bool alpha,
             bool premultiplied, const PixelAllocator& allocate, PixelBuffer& out) {
  if (out_width <= 0 || out_height <= 0) out_width = width, out_height = height;
  try {
    PixelBuffer pixels = allocate(std::min(out_width, width), std::min(out_height, height));
    if (!pixels) return Status::kOutOfMemory;
    FittedRows fitted(pixels, width, height, alpha, premultiplied);
    for (int y = 0; y < height; ++y) {
      rows(y, fitted.Row());
      fitted.Push();
    }
    fitted.Finish();
    out = std::move(pixels);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

// One plane, taken as width x height samples (its last row and column repeated where it is
// smaller), shrunk by area averaging to the pixels' size into their byte channel. A chroma plane
// shrunk at its own size gives what its samples, each repeated over the pixels it covers, give
// shrunk with the luma: in a fraction of the work, and with no picture of four bytes a pixel.
void ShrinkPlane(const Plane& plane, int width, int height, int channel, PixelBuffer& pixels) {
  RowResampler resampler(width, height, pixels.width(), pixels.height(), 1);
  const std::vector<unsigned char> bytes = ByteTable(plane.bits);
  // Bytes enough of a row are pushed as they lie; others are made into bytes first.
  const bool as_they_lie = plane.bits == 8 && plane.width >= width;
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  std::vector<unsigned char> out(static_cast<std::size_t>(pixels.width()));
  for (int y = 0, emitted = 0; y < height && emitted < pixels.height(); ++y) {
    const unsigned char* in =
        plane.data + std::size_t(std::min(y, plane.height - 1)) * plane.stride;
    if (!as_they_lie) {
      SampleRow(plane, bytes, y, width, row.data(), 1);
      in = row.data();
    }
    if (!resampler.Push(in, out.data())) continue;
    unsigned char* to = pixels.row(emitted++) + channel;
    for (int x = 0; x < pixels.width(); ++x) to[std::size_t(x) * 4] = out[std::size_t(x)];
  }
}

// Planes of Y, Cb and Cr shrunk to out_width x out_height each on its own, then made RGB: only
// when the chroma planes are at least that large, as a picture shrunk to be shown is.
Status ShrinkYcbcr(const Plane& luma, const Plane& cb, const Plane& cr, int out_width,
                   int out_height, const PixelAllocator& allocate, PixelBuffer& out) {
  const int shift_x = ChromaShift(cb.width, luma.width);
  const int shift_y = ChromaShift(cb.height, luma.height);
  const int chroma_width = (luma.width + shift_x) >> shift_x;
  const int chroma_height = (luma.height + shift_y) >> shift_y;
  if (out_width <= 0 || out_height <= 0 || out_width > chroma_width || out_height > chroma_height ||
      (out_width == luma.width && out_height == luma.height)) {
    return Status::kUnknownFormat;
  }
  try {
    PixelBuffer pixels = allocate(out_width, out_height);
    if (!pixels) return Status::kOutOfMemory;
    ShrinkPlane(luma, luma.width, luma.height, 0, pixels);
    ShrinkPlane(cb, chroma_width, chroma_height, 1, pixels);
    ShrinkPlane(cr, chroma_width, chroma_height, 2, pixels);
    for (int y = 0; y < pixels.height(); ++y) {
      unsigned char* p = pixels.row(y);
      for (int x = 0; x < pixels.width(); ++x) p[std::size_t(x) * 4 + 3] = 255;
    }
    out = std::move(pixels);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

// One of the planes a decoder kept.
std::optional<Plane> KeptPlane(const DecodedPlanes& kept, int index) {
  if (index >= kept.count) return std::nullopt;
  const DecodedPlanes::Plane& from = kept.planes[index];
  Plane plane;
  plane.data = from.data;
  plane.stride = int(std::min<std::ptrdiff_t>(from.stride, INT_MAX));
  plane.width = from.width;
  plane.height = from.height;
  plane.bits = kept.bits;
  return Checked(plane);
}

// The picture a decoder kept, when it is the whole primary picture as decoded planes.
Status FromKept(const heif_image_handle* handle, const DecodedPlanes& kept, int out_width,
                int out_height, VipsPicture& picture, const PixelAllocator& allocate) {
  const int width = heif_image_handle_get_width(handle);
  const int height = heif_image_handle_get_height(handle);
  const std::optional<Plane> luma = KeptPlane(kept, 0);
  if (!luma || luma->width != width || luma->height != height) return Status::kUnknownFormat;
  Status status = Status::kUnknownFormat;
  if (kept.chroma == heif_chroma_monochrome) {
    const RowConverter grey({*luma}, std::nullopt);
    status = Write([&](int y, unsigned char* to) { grey.Row(y, to); }, width, height, out_width,
                   out_height, false, false, allocate, picture.pixels);
  } else if (kept.space == heif_colorspace_YCbCr &&
             (kept.chroma == heif_chroma_420 || kept.chroma == heif_chroma_422 ||
              kept.chroma == heif_chroma_444)) {
    const std::optional<Plane> cb = KeptPlane(kept, 1);
    const std::optional<Plane> cr = KeptPlane(kept, 2);
    if (!cb || !cr) return Status::kUnknownFormat;
    status = ShrinkYcbcr(*luma, *cb, *cr, std::min(out_width, width), std::min(out_height, height),
                         allocate, picture.pixels);
    if (status == Status::kUnknownFormat) {
      const YcbcrRows packed(*luma, *cb, *cr);
      status = Write([&](int y, unsigned char* to) { packed.Row(y, to); }, width, height, out_width,
                     out_height, false, false, allocate, picture.pixels);
    }
    if (status == Status::kOk) ToRgb(picture.pixels, CoefficientsOf(handle, kept.colours));
  }
  if (status != Status::kOk) return status;
  picture.natural_width = width;
  picture.natural_height = height;
  return Status::kOk;
}

}  // namespace

Status DecodeHeifPlanes(const unsigned char* data, std::size_t size, int out_width, int out_height,
                        VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return Status::kOutOfMemory;
  heif_context_set_max_decoding_threads(context.get(), ContextTileThreads());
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
  // A picture with nothing to add (alpha) or to do after decoding (turns, crops) is taken as its
  // decoder made it; a grid's tiles go to libheif, which puts them together.
  // Left to itself libheif makes colour pictures planar RGB, its one conversion, through the
  // matrix and range the file gives; grey stays grey. Rotated and mirrored as the file says,
  // with alpha among the planes.
  const auto decode = [&] {
    return Ok(heif_decode_image(handle.get(), &raw_image, heif_colorspace_undefined,
                                heif_chroma_undefined, options.get()));
  };
  bool decoded = false;
  if (!heif_image_handle_has_alpha_channel(handle.get()) && !HeifMayTransform(data, size)) {
    std::optional<DecodedPlanes> kept;
    {
      KeptPlanes keeper(heif_image_handle_get_width(handle.get()),
                        heif_image_handle_get_height(handle.get()));
      decoded = decode();
      kept = keeper.Take();
    }
    if (!kept && !decoded) return Status::kDecodeFailed;
    if (kept) {
      const Status status = FromKept(handle.get(), *kept, out_width, out_height, picture, allocate);
      if (status != Status::kUnknownFormat) return status;
      picture = VipsPicture();
    }
  }
  if (!decoded && !decode()) return Status::kDecodeFailed;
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
  const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.get()) != 0;
  const RowConverter converter(colour, alpha);
  const Status status =
      Write([&](int y, unsigned char* to) { converter.Row(y, to); }, width, height, out_width,
            out_height, alpha.has_value(), premultiplied, allocate, picture.pixels);
  if (status != Status::kOk) return status;
  picture.has_alpha = alpha.has_value();
  picture.natural_width = width;
  picture.natural_height = height;
  return Status::kOk;
}

}  // namespace gflax
