#include "gflax/av1_still.h"

#include <dav1d/dav1d.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gflax/heif_decoders.h"
#include "gflax/status.h"

namespace gflax {
namespace {

std::atomic<int> g_threads{1};

struct Av1Decoder {
  std::vector<std::uint8_t> stream;
};

const char* PluginName() { return "dav1d, one still frame"; }

int Supports(heif_compression_format format) {
  return format == heif_compression_AV1 ? kOwnDecoderPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) Av1Decoder;
  if (decoder == nullptr) return DecoderFailed("out of memory");
  *out = decoder;
  return DecoderOk();
}

void FreeDecoder(void* opaque) { delete static_cast<Av1Decoder*>(opaque); }

// libheif hands over the stream's OBUs, in one or more pieces.
heif_error PushData(void* opaque, const void* data, std::size_t size) {
  auto* decoder = static_cast<Av1Decoder*>(opaque);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  try {
    decoder->stream.insert(decoder->stream.end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return DecoderFailed("out of memory");
  }
  return DecoderOk();
}

// How the stream describes its colours: libheif turns the planes into RGB by it, unless the
// file's own colour box says otherwise.
void DescribeColours(const Dav1dSequenceHeader& sequence, heif_image* image) {
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  if (nclx == nullptr) return;
  heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(sequence.pri));
  heif_nclx_color_profile_set_transfer_characteristics(nclx, std::uint16_t(sequence.trc));
  heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(sequence.mtrx));
  nclx->full_range_flag = sequence.color_range != 0 ? 1 : 0;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
}

// The decoded frame's planes, copied into an image of libheif's (which owns its memory).
heif_image* ToHeifImage(const Dav1dPicture& picture) {
  const Dav1dPictureParameters& p = picture.p;
  heif_colorspace space = heif_colorspace_YCbCr;
  heif_chroma layout = heif_chroma_420;
  switch (p.layout) {
    case DAV1D_PIXEL_LAYOUT_I400:
      space = heif_colorspace_monochrome, layout = heif_chroma_monochrome;
      break;
    case DAV1D_PIXEL_LAYOUT_I420:
      layout = heif_chroma_420;
      break;
    case DAV1D_PIXEL_LAYOUT_I422:
      layout = heif_chroma_422;
      break;
    case DAV1D_PIXEL_LAYOUT_I444:
      layout = heif_chroma_444;
      break;
  }
  heif_image* image = nullptr;
  if (p.w <= 0 || p.h <= 0 ||
      heif_image_create(p.w, p.h, space, layout, &image).code != heif_error_Ok) {
    return nullptr;
  }
  const int across = p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
  const int down = p.layout == DAV1D_PIXEL_LAYOUT_I420;
  const int planes = space == heif_colorspace_monochrome ? 1 : 3;
  static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int plane = 0; plane < planes; ++plane) {
    const int width = plane == 0 ? p.w : (p.w + across) >> across;
    const int height = plane == 0 ? p.h : (p.h + down) >> down;
    if (heif_image_add_plane(image, kChannels[plane], width, height, p.bpc).code != heif_error_Ok) {
      heif_image_release(image);
      return nullptr;
    }
    int to_stride = 0;
    std::uint8_t* to = heif_image_get_plane(image, kChannels[plane], &to_stride);
    const auto* from = static_cast<const std::uint8_t*>(picture.data[plane]);
    const std::ptrdiff_t from_stride = picture.stride[plane == 0 ? 0 : 1];
    const std::size_t row = std::size_t(width) * (p.bpc > 8 ? 2 : 1);
    for (int y = 0; y < height; ++y) {
      std::memcpy(to + std::size_t(y) * to_stride, from + std::ptrdiff_t(y) * from_stride, row);
    }
  }
  if (picture.seq_hdr != nullptr) DescribeColours(*picture.seq_hdr, image);
  return image;
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto* decoder = static_cast<Av1Decoder*>(opaque);
  *out = nullptr;
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  const ThreadShare share(g_threads.load(std::memory_order_relaxed));
  settings.n_threads = share.threads();
  // One frame is all a still picture has: frame threads would each hold one for nothing.
  settings.max_frame_delay = 1;
  settings.all_layers = 0;
  settings.frame_size_limit = unsigned(kMaxDecodedBytes / 4);
  settings.logger.callback = nullptr;
  Dav1dContext* context = nullptr;
  if (dav1d_open(&context, &settings) < 0) return DecoderFailed("dav1d cannot start");
  Dav1dData data{};
  std::uint8_t* bytes = dav1d_data_create(&data, decoder->stream.size());
  if (bytes == nullptr) {
    dav1d_close(&context);
    return DecoderFailed("out of memory");
  }
  std::memcpy(bytes, decoder->stream.data(), decoder->stream.size());
  decoder->stream = {};
  Dav1dPicture picture{};
  int got = DAV1D_ERR(EAGAIN);
  // Data goes in as dav1d takes it; once it has all, the frame comes out.
  while (got == DAV1D_ERR(EAGAIN)) {
    if (data.sz > 0) {
      const int sent = dav1d_send_data(context, &data);
      if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) break;
    }
    got = dav1d_get_picture(context, &picture);
    if (got == DAV1D_ERR(EAGAIN) && data.sz == 0) break;
  }
  if (data.sz > 0) dav1d_data_unref(&data);
  // The decoder's own buffers go before libheif's copy of the planes is made; the frame holds a
  // reference to its pixels.
  dav1d_close(&context);
  if (got == 0) {
    *out = ToHeifImage(picture);
    dav1d_picture_unref(&picture);
  }
  if (*out == nullptr) return DecoderFailed("no picture decoded");
  if (KeepPlanes(*out)) {
    *out = nullptr;
    return DecoderKept();
  }
  return DecoderOk();
}

const heif_decoder_plugin kPlugin =
    OwnDecoder("dav1d-still", PluginName, Supports, NewDecoder, FreeDecoder, PushData, DecodeImage);

}  // namespace

bool UseStillAv1(int threads) {
  g_threads.store(std::clamp(threads, 1, 32), std::memory_order_relaxed);
  static const bool registered = RegisterDecoder(kPlugin);
  return registered;
}

}  // namespace gflax
