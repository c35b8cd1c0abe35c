#include "gflax/av1_still.h"

#include <dav1d/dav1d.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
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

// The frame's planes as dav1d holds them, with how the stream describes its colours (libheif
// turns the planes into RGB by it, unless the file's own colour box says otherwise). Takes over
// the picture's reference, which the planes then hold.
bool Describe(Dav1dPicture& picture, DecodedPlanes& planes) {
  const std::shared_ptr<Dav1dPicture> held(new Dav1dPicture(picture), [](Dav1dPicture* kept) {
    dav1d_picture_unref(kept);
    delete kept;
  });
  picture = Dav1dPicture{};
  const Dav1dPictureParameters& p = held->p;
  if (p.w <= 0 || p.h <= 0) return false;
  planes.space = heif_colorspace_YCbCr;
  switch (p.layout) {
    case DAV1D_PIXEL_LAYOUT_I400:
      planes.space = heif_colorspace_monochrome, planes.chroma = heif_chroma_monochrome;
      break;
    case DAV1D_PIXEL_LAYOUT_I420:
      planes.chroma = heif_chroma_420;
      break;
    case DAV1D_PIXEL_LAYOUT_I422:
      planes.chroma = heif_chroma_422;
      break;
    case DAV1D_PIXEL_LAYOUT_I444:
      planes.chroma = heif_chroma_444;
      break;
  }
  const int across = p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
  const int down = p.layout == DAV1D_PIXEL_LAYOUT_I420;
  planes.bits = p.bpc;
  planes.count = planes.space == heif_colorspace_monochrome ? 1 : 3;
  for (int index = 0; index < planes.count; ++index) {
    DecodedPlanes::Plane& plane = planes.planes[index];
    plane.data = static_cast<const std::uint8_t*>(held->data[index]);
    plane.stride = held->stride[index == 0 ? 0 : 1];
    plane.width = index == 0 ? p.w : (p.w + across) >> across;
    plane.height = index == 0 ? p.h : (p.h + down) >> down;
  }
  if (const Dav1dSequenceHeader* sequence = held->seq_hdr; sequence != nullptr) {
    planes.colours = DecodedPlanes::Colours{int(sequence->pri), int(sequence->trc),
                                            int(sequence->mtrx), sequence->color_range != 0};
  }
  planes.owner = held;
  return true;
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto* decoder = static_cast<Av1Decoder*>(opaque);
  *out = nullptr;
  // An item whose data is empty has no frame to give.
  if (decoder->stream.empty()) return DecoderFailed("no picture decoded");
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
  // The decoder's own buffers go before the planes are used; the frame holds a reference to its
  // pixels.
  dav1d_close(&context);
  DecodedPlanes planes;
  if (got != 0 || !Describe(picture, planes)) return DecoderFailed("no picture decoded");
  return HandOver(std::move(planes), out);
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
