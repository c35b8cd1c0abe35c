#include "gflax/pixels.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "geometry/fit.h"
#include "gflax/row_resampler.h"

namespace gflax {
namespace {

using vips::VError;
using vips::VImage;

bool IsSixteenBit(const VImage& image) {
  const VipsInterpretation kind = image.interpretation();
  return kind == VIPS_INTERPRETATION_RGB16 || kind == VIPS_INTERPRETATION_GREY16 ||
         image.format() == VIPS_FORMAT_USHORT;
}

// An alpha band at 8 bits; 16-bit pictures hold 0..65535 there.
VImage AlphaToUchar(const VImage& alpha, bool sixteen_bit) {
  if (alpha.format() == VIPS_FORMAT_UCHAR) return alpha;
  if (sixteen_bit) return (alpha / 257.0).cast(VIPS_FORMAT_UCHAR);
  return alpha.cast(VIPS_FORMAT_UCHAR);
}

// Colour bands through the embedded profile, or nothing when there is none or it is unusable.
std::optional<VImage> ThroughProfile(const VImage& colour) {
  if (colour.get_typeof(VIPS_META_ICC_NAME) == 0) return std::nullopt;
  try {
    return colour.icc_transform("srgb", VImage::option()
                                            ->set("embedded", true)
                                            ->set("depth", 8)
                                            ->set("intent", VIPS_INTENT_RELATIVE));
  } catch (const VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

VImage ColourToSrgb(const VImage& colour) {
  const VipsInterpretation guessed = vips_image_guess_interpretation(colour.get_image());
  VImage out = colour;
  if (guessed != VIPS_INTERPRETATION_sRGB || colour.format() != VIPS_FORMAT_UCHAR) {
    try {
      out = colour.colourspace(VIPS_INTERPRETATION_sRGB,
                               VImage::option()->set("source_space", guessed));
    } catch (const VError&) {
      // No known route (an odd multiband picture): take the bands as they are.
      vips_error_clear();
    }
  }
  if (out.format() != VIPS_FORMAT_UCHAR) {
    out = IsSixteenBit(out) ? (out / 257.0).cast(VIPS_FORMAT_UCHAR) : out.cast(VIPS_FORMAT_UCHAR);
  }
  if (out.bands() == 1 || out.bands() == 2) out = out[0].bandjoin({out[0], out[0]});
  if (out.bands() > 3) out = out.extract_band(0, VImage::option()->set("n", 3));
  return out;
}

}  // namespace

RgbaImage ToRgba8(VImage decoded, bool use_icc) {
  const bool sixteen_bit = IsSixteenBit(decoded);
  const bool has_alpha = decoded.has_alpha();
  VImage colour = decoded;
  std::optional<VImage> alpha;
  if (has_alpha) {
    // Profiles and colour-space routes leave alpha unscaled, so it travels on its own.
    const int colour_bands = decoded.bands() - 1;
    alpha = AlphaToUchar(decoded[colour_bands], sixteen_bit);
    colour = decoded.extract_band(0, VImage::option()->set("n", colour_bands));
  }
  std::optional<VImage> srgb;
  if (use_icc) srgb = ThroughProfile(colour);
  VImage rgb = ColourToSrgb(srgb ? *srgb : colour);
  RgbaImage out;
  out.has_alpha = has_alpha;
  // Opaque pictures stay three bands: a constant alpha band from libvips would start its worker
  // threads, which then stay; the rows are widened as they are read.
  out.image = alpha ? rgb.bandjoin(*alpha) : rgb;
  out.image = out.image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return out;
}

PixelBuffer WriteFitted(const RgbaImage& rgba, lumora::geometry::Size fit,
                        const PixelAllocator& allocate) {
  VImage image = rgba.image;
  const int width = image.width();
  const int height = image.height();
  const bool shrink = fit.width > 0 && fit.height > 0 && fit.width < width && fit.height < height;
  PixelBuffer pixels = shrink ? allocate(fit.width, fit.height) : allocate(width, height);
  if (!pixels) return pixels;
  FittedRows fitted(pixels, width, height, rgba.has_alpha, false, image.bands());
  const std::unique_ptr<VipsRegion, void (*)(gpointer)> region(vips_region_new(image.get_image()),
                                                               g_object_unref);
  // Enough rows a strip that libvips' per-request cost vanishes, few enough to stay in cache.
  constexpr int kStrip = 16;
  for (int top = 0; top < height; top += kStrip) {
    VipsRect strip{0, top, width, std::min(kStrip, height - top)};
    if (vips_region_prepare(region.get(), &strip) != 0) throw VError();
    for (int y = top; y < top + strip.height; ++y) {
      fitted.Push(reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region.get(), 0, y)));
    }
  }
  fitted.Finish();
  return pixels;
}

}  // namespace gflax
