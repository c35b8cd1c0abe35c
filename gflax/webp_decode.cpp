/*
 * Decodes one still WebP in two steps: the header decides whether to take the file and at what
 * size, then one libwebp call fills a buffer from the caller's allocator. The picture is filled in
 * only after that call succeeds.
 */
#include "gflax/webp_decode.h"

#include <webp/decode.h>

#include <algorithm>
#include <new>

namespace gflax {

Status DecodeWebp(const unsigned char* data, std::size_t size, int out_width, int out_height,
                  VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config) ||
      WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
    // Sends Decode back to libvips' route, whereas the failures further down are final.
    return Status::kUnknownFormat;
  }
  const WebPBitstreamFeatures& features = config.input;
  if (features.has_animation || features.width <= 0 || features.height <= 0) {
    return Status::kUnknownFormat;
  }
  const int width = features.width, height = features.height;
  if (out_width <= 0 || out_height <= 0) out_width = width, out_height = height;
  // Each side is capped on its own, so nothing is enlarged: 5000 x 1500 asked of a 4000 x 3000
  // file gives 4000 x 1500.
  out_width = std::min(out_width, width);
  out_height = std::min(out_height, height);
  if (out_width < width || out_height < height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = out_width;
    config.options.scaled_height = out_height;
  }
  try {
    PixelBuffer pixels = allocate(out_width, out_height);
    if (!pixels) return Status::kOutOfMemory;
    // libwebp writes its rows straight into the buffer; alpha 255 throughout when there is none.
    config.output.colorspace = MODE_RGBA;
    // The memory stays owned by pixels, so WebPFreeDecBuffer below does not release it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = int(pixels.stride());
    config.output.u.RGBA.size = pixels.stride() * std::size_t(out_height);
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded == VP8_STATUS_OUT_OF_MEMORY) return Status::kOutOfMemory;
    if (decoded != VP8_STATUS_OK) return Status::kDecodeFailed;
    picture.pixels = std::move(pixels);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  picture.has_alpha = features.has_alpha != 0;
  // The file's size, not the scaled one: FromOwnDecoder drops the picture if it differs from
  // libvips' header.
  picture.natural_width = width;
  picture.natural_height = height;
  return Status::kOk;
}

}  // namespace gflax
