#include "gflax/hevc_threads.h"

#include <libde265/de265.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "gflax/heif_decoders.h"

namespace gflax {
namespace {

std::atomic<int> g_threads{1};

struct HevcDecoder {
  de265_decoder_context* context = nullptr;
};

const char* PluginName() { return "libde265, wavefront threads"; }

int Supports(heif_compression_format format) {
  return format == heif_compression_HEVC ? kOwnDecoderPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) HevcDecoder;
  if (decoder == nullptr) return DecoderFailed("out of memory");
  decoder->context = de265_new_decoder();
  if (decoder->context == nullptr) {
    delete decoder;
    return DecoderFailed("out of memory");
  }
  // Pictures encoded with wavefronts, as phones and x265 write them, decode their rows in
  // parallel; without, the threads wait.
  de265_start_worker_threads(decoder->context, g_threads.load(std::memory_order_relaxed));
  *out = decoder;
  return DecoderOk();
}

void FreeDecoder(void* opaque) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  de265_free_decoder(decoder->context);
  delete decoder;
}

// libheif hands over NAL units, each after its size in four bytes, big-endian.
heif_error PushData(void* opaque, const void* data, std::size_t size) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint32_t length = std::uint32_t(bytes[at]) << 24 |
                                 std::uint32_t(bytes[at + 1]) << 16 |
                                 std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
    at += 4;
    if (length > size - at) return DecoderFailed("NAL unit beyond the data");
    if (de265_push_NAL(decoder->context, bytes + at, int(length), 0, nullptr) != DE265_OK) {
      return DecoderFailed("NAL unit refused");
    }
    at += length;
  }
  return DecoderOk();
}

bool ChromaOf(de265_chroma chroma, heif_colorspace& space, heif_chroma& layout) {
  space = heif_colorspace_YCbCr;
  switch (chroma) {
    case de265_chroma_mono:
      space = heif_colorspace_monochrome;
      layout = heif_chroma_monochrome;
      return true;
    case de265_chroma_420:
      layout = heif_chroma_420;
      return true;
    case de265_chroma_422:
      layout = heif_chroma_422;
      return true;
    case de265_chroma_444:
      layout = heif_chroma_444;
      return true;
  }
  return false;
}

// The decoded picture's planes, copied into an image of libheif's (which owns its memory).
heif_image* ToHeifImage(const de265_image* picture) {
  heif_colorspace space{};
  heif_chroma layout{};
  if (!ChromaOf(de265_get_chroma_format(picture), space, layout)) return nullptr;
  heif_image* image = nullptr;
  if (heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                        space, layout, &image)
          .code != heif_error_Ok) {
    return nullptr;
  }
  const int planes = space == heif_colorspace_monochrome ? 1 : 3;
  static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int plane = 0; plane < planes; ++plane) {
    const int width = de265_get_image_width(picture, plane);
    const int height = de265_get_image_height(picture, plane);
    const int bits = de265_get_bits_per_pixel(picture, plane);
    int from_stride = 0;
    const std::uint8_t* from = de265_get_image_plane(picture, plane, &from_stride);
    if (from == nullptr || width <= 0 || height <= 0 ||
        heif_image_add_plane(image, kChannels[plane], width, height, bits).code != heif_error_Ok) {
      heif_image_release(image);
      return nullptr;
    }
    int to_stride = 0;
    std::uint8_t* to = heif_image_get_plane(image, kChannels[plane], &to_stride);
    const std::size_t row = std::size_t(width) * (bits > 8 ? 2 : 1);
    for (int y = 0; y < height; ++y) {
      std::memcpy(to + std::size_t(y) * to_stride, from + std::size_t(y) * from_stride, row);
    }
  }
  return image;
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  *out = nullptr;
  de265_flush_data(decoder->context);
  // A still picture is one frame; should a stream hold more, the last one stands.
  int more = 0;
  do {
    more = 0;
    if (de265_decode(decoder->context, &more) != DE265_OK) break;
    if (const de265_image* picture = de265_get_next_picture(decoder->context)) {
      heif_image* image = ToHeifImage(picture);
      de265_release_next_picture(decoder->context);
      if (image == nullptr) break;
      if (*out != nullptr) heif_image_release(*out);
      *out = image;
    }
  } while (more != 0);
  return *out != nullptr ? DecoderOk() : DecoderFailed("no picture decoded");
}

const heif_decoder_plugin kPlugin = OwnDecoder("libde265-threads", PluginName, Supports, NewDecoder,
                                               FreeDecoder, PushData, DecodeImage);

}  // namespace

bool UseThreadedHevc(int threads) {
  g_threads.store(std::clamp(threads, 1, 32), std::memory_order_relaxed);
  static const bool registered = RegisterDecoder(kPlugin);
  return registered;
}

}  // namespace gflax
