#include "gflax/heif_decode.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "gflax/header_claims.h"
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

// How Y, Cb and Cr make R, G and B: as the decoded image's nclx says. Without one, libheif has
// already brought the planes to its own default, BT.601 at full range, whatever the file's
// profile said.
struct Coefficients {
  bool identity = false;  // the planes hold G, B and R themselves, in that order
  bool full_range = true;
  float kr = 0.299f, kb = 0.114f;
};

Coefficients CoefficientsOf(const heif_image* image) {
  Coefficients out;
  heif_color_profile_nclx* nclx = nullptr;
  if (!Ok(heif_image_get_nclx_color_profile(image, &nclx)) || nclx == nullptr) return out;
  out.full_range = nclx->full_range_flag != 0;
  int matrix = nclx->matrix_coefficients;
  if (matrix == 12 || matrix == 13) {
    // Derived from the primaries: those of BT.709 and BT.2020 give their own matrices.
    matrix = nclx->color_primaries == 1 ? 1 : nclx->color_primaries == 9 ? 9 : 6;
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
  heif_nclx_color_profile_free(nclx);
  return out;
}

// A share of R, G or B in 1/65536ths, and the byte a sum of them makes.
int Fixed(float value) { return int(std::lround(value * 65536.0f)); }
unsigned char Byte(int fixed) {
  return static_cast<unsigned char>(std::clamp((fixed + 32768) >> 16, 0, 255));
}

// Rows of RGBA bytes from the colour planes (one for grey, Y Cb Cr or G B R otherwise) and alpha,
// each sample's share of R, G and B looked up: every pixel of the picture passes through here.
class RowConverter {
 public:
  RowConverter(std::vector<Plane> colour, std::optional<Plane> alpha, const Coefficients& c)
      : m_colour(std::move(colour)), m_alpha(alpha), m_identity(c.identity) {
    const int bits = m_colour[0].bits;
    const int count = 1 << bits;
    const float top = float(count - 1);
    const float unit = bits > 8 ? float(1 << (bits - 8)) : top / 255.0f;  // 1 of 255 at this depth
    float luma_scale = 255.0f / top, chroma_scale = 255.0f / top, luma_offset = 0;
    if (!c.full_range && !c.identity) {
      luma_scale = 255.0f / (219.0f * unit);
      chroma_scale = 255.0f / (224.0f * unit);
      luma_offset = 16.0f * unit;
    }
    const float mid = c.identity ? 0.0f : float(count / 2);
    const float kg = 1.0f - c.kr - c.kb;
    m_luma.resize(std::size_t(count));
    for (int v = 0; v < count; ++v) m_luma[v] = Fixed((float(v) - luma_offset) * luma_scale);
    if (m_colour.size() == 3) {
      m_r_cr.resize(std::size_t(count)), m_g_cr.resize(std::size_t(count));
      m_g_cb.resize(std::size_t(count)), m_b_cb.resize(std::size_t(count));
      for (int v = 0; v < count; ++v) {
        const float chroma = (float(v) - mid) * chroma_scale;
        // Under the identity matrix Cb holds B and Cr holds R.
        m_r_cr[v] = Fixed(c.identity ? chroma : 2.0f * (1.0f - c.kr) * chroma);
        m_b_cb[v] = Fixed(c.identity ? chroma : 2.0f * (1.0f - c.kb) * chroma);
        m_g_cr[v] = c.identity ? 0 : Fixed(-2.0f * c.kr * (1.0f - c.kr) / kg * chroma);
        m_g_cb[v] = c.identity ? 0 : Fixed(-2.0f * c.kb * (1.0f - c.kb) / kg * chroma);
      }
      // Chroma planes a half or a quarter the luma's size, their sample nearest each pixel.
      m_shift_x = m_colour[1].width * 2 <= m_colour[0].width + 1 ? 1 : 0;
      m_shift_y = m_colour[1].height * 2 <= m_colour[0].height + 1 ? 1 : 0;
    }
    if (m_alpha) {
      const int alpha_count = 1 << m_alpha->bits;
      m_alpha_bytes.resize(std::size_t(alpha_count));
      for (int v = 0; v < alpha_count; ++v) {
        m_alpha_bytes[v] = Byte(Fixed(float(v) * 255.0f / float(alpha_count - 1)));
      }
    }
  }

  void Row(int y, unsigned char* rgba) const {
    const bool wide = m_colour[0].bits > 8;
    if (m_colour.size() == 1) {
      wide ? Grey<std::uint16_t>(y, rgba) : Grey<std::uint8_t>(y, rgba);
    } else if (m_shift_x == 1) {
      wide ? Colour<std::uint16_t, 1>(y, rgba) : Colour<std::uint8_t, 1>(y, rgba);
    } else {
      wide ? Colour<std::uint16_t, 0>(y, rgba) : Colour<std::uint8_t, 0>(y, rgba);
    }
    const int width = m_colour[0].width;
    if (!m_alpha) {
      for (int x = 0; x < width; ++x) rgba[x * 4 + 3] = 255;
    } else if (m_alpha->bits > 8) {
      Alpha<std::uint16_t>(y, rgba);
    } else {
      Alpha<std::uint8_t>(y, rgba);
    }
  }

 private:
  template <typename Sample>
  static const Sample* RowOf(const Plane& plane, int y) {
    return reinterpret_cast<const Sample*>(plane.data + std::size_t(y) * plane.stride);
  }

  template <typename Sample>
  void Grey(int y, unsigned char* rgba) const {
    const Sample* luma = RowOf<Sample>(m_colour[0], y);
    const int top = int(m_luma.size()) - 1;
    for (int x = 0; x < m_colour[0].width; ++x, rgba += 4) {
      rgba[0] = rgba[1] = rgba[2] = Byte(m_luma[std::min<int>(luma[x], top)]);
    }
  }

  template <typename Sample, int kShiftX>
  void Colour(int y, unsigned char* rgba) const {
    const Plane& luma_plane = m_colour[0];
    const int cy = std::min(y >> m_shift_y, m_colour[1].height - 1);
    const Sample* luma = RowOf<Sample>(luma_plane, y);
    const Sample* cb = RowOf<Sample>(m_colour[1], std::min(cy, m_colour[1].height - 1));
    const Sample* cr = RowOf<Sample>(m_colour[2], std::min(cy, m_colour[2].height - 1));
    const int top = int(m_luma.size()) - 1;
    const int chroma_width = std::min(m_colour[1].width, m_colour[2].width);
    for (int x = 0; x < luma_plane.width; ++x, rgba += 4) {
      const int cx = std::min(x >> kShiftX, chroma_width - 1);
      const int l = std::min<int>(luma[x], top);
      const int b = std::min<int>(cb[cx], top), r = std::min<int>(cr[cx], top);
      if (m_identity) {
        rgba[0] = Byte(m_r_cr[r]);
        rgba[1] = Byte(m_luma[l]);
        rgba[2] = Byte(m_b_cb[b]);
      } else {
        rgba[0] = Byte(m_luma[l] + m_r_cr[r]);
        rgba[1] = Byte(m_luma[l] + m_g_cb[b] + m_g_cr[r]);
        rgba[2] = Byte(m_luma[l] + m_b_cb[b]);
      }
    }
  }

  template <typename Sample>
  void Alpha(int y, unsigned char* rgba) const {
    const Sample* alpha = RowOf<Sample>(*m_alpha, std::min(y, m_alpha->height - 1));
    const int top = int(m_alpha_bytes.size()) - 1;
    const int width = std::min(m_colour[0].width, m_alpha->width);
    for (int x = 0; x < m_colour[0].width; ++x) {
      rgba[x * 4 + 3] = m_alpha_bytes[std::min<int>(alpha[std::min(x, width - 1)], top)];
    }
  }

  std::vector<Plane> m_colour;
  std::optional<Plane> m_alpha;
  bool m_identity;
  std::vector<int> m_luma, m_r_cr, m_g_cr, m_g_cb, m_b_cb;
  std::vector<unsigned char> m_alpha_bytes;
  int m_shift_x = 0, m_shift_y = 0;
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
  // Asked for as stored, libheif converts nothing: undefined would make it RGB, and an unnamed
  // chroma 4:4:4, each a pass over the whole picture into a copy.
  heif_colorspace want_space = heif_colorspace_YCbCr;
  heif_chroma want_chroma = heif_chroma_444;
  switch (HeifStoredChroma(data, size)) {
    case StoredChroma::kMonochrome:
      // libheif's HEVC decoders call grey YCbCr, its AV1 decoders either.
      want_chroma = heif_chroma_monochrome;
      break;
    case StoredChroma::k420:
      want_chroma = heif_chroma_420;
      break;
    case StoredChroma::k422:
      want_chroma = heif_chroma_422;
      break;
    case StoredChroma::k444:
    case StoredChroma::kUnknown:
      break;
  }
  heif_image* raw_image = nullptr;
  // Rotated and mirrored as the file says, with alpha among the planes.
  if (!Ok(heif_decode_image(handle.get(), &raw_image, want_space, want_chroma, options.get()))) {
    return Status::kDecodeFailed;
  }
  std::unique_ptr<heif_image, ImageRelease> image(raw_image);
  const heif_colorspace space = heif_image_get_colorspace(image.get());
  const heif_chroma chroma = heif_image_get_chroma_format(image.get());
  std::vector<Plane> colour;
  if (chroma == heif_chroma_monochrome) {
    if (auto y = PlaneOf(image.get(), heif_channel_Y)) colour.push_back(*y);
  } else if (space == heif_colorspace_YCbCr &&
             (chroma == heif_chroma_420 || chroma == heif_chroma_422 ||
              chroma == heif_chroma_444)) {
    for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
      if (auto plane = PlaneOf(image.get(), channel)) colour.push_back(*plane);
    }
    if (colour.size() != 3 || colour[1].bits != colour[0].bits ||
        colour[2].bits != colour[0].bits) {
      return Status::kUnknownFormat;
    }
  }
  if (colour.size() != 1 && colour.size() != 3) return Status::kUnknownFormat;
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
  const RowConverter converter(colour, alpha, CoefficientsOf(image.get()));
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
