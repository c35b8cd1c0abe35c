#include "gflax/hevc_threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "gflax/heif_decoders.h"
#include "gflax/status.h"

namespace gflax {
namespace {

std::atomic<int> g_threads{1};

// The stream as libavcodec reads it, in the one packet it is sent as: each NAL unit after a start
// code.
struct HevcDecoder {
  AVPacket* packet = nullptr;
};

const char* PluginName() { return "libavcodec HEVC, wavefront threads"; }

int Supports(heif_compression_format format) {
  return format == heif_compression_HEVC ? kOwnDecoderPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) HevcDecoder;
  if (decoder != nullptr) decoder->packet = av_packet_alloc();
  if (decoder == nullptr || decoder->packet == nullptr) {
    delete decoder;
    return DecoderFailed("out of memory");
  }
  *out = decoder;
  return DecoderOk();
}

void FreeDecoder(void* opaque) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  av_packet_free(&decoder->packet);
  delete decoder;
}

// libheif hands over NAL units, each after its size in four bytes, big-endian.
heif_error PushData(void* opaque, const void* data, std::size_t size) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
  AVPacket* packet = decoder->packet;
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint32_t length = std::uint32_t(bytes[at]) << 24 |
                                 std::uint32_t(bytes[at + 1]) << 16 |
                                 std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
    at += 4;
    if (length > size - at) return DecoderFailed("NAL unit beyond the data");
    const int was = packet->size;
    if (length > std::uint32_t(INT32_MAX / 2) ||
        av_grow_packet(packet, int(sizeof kStartCode + length)) != 0) {
      return DecoderFailed("out of memory");
    }
    std::memcpy(packet->data + was, kStartCode, sizeof kStartCode);
    std::memcpy(packet->data + was + sizeof kStartCode, bytes + at, length);
    at += length;
  }
  return DecoderOk();
}

// libheif's name for a planar YCbCr or grey layout of libavcodec's, with its bits per sample;
// false for any other (RGB, alpha, big-endian or packed samples).
bool LayoutOf(int format, heif_colorspace& space, heif_chroma& layout, int& bits) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  if (d == nullptr ||
      (d->flags &
       (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT |
        AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0) {
    return false;
  }
  bits = d->comp[0].depth;
  if (bits < 8 || bits > 16 || d->comp[0].step != (bits > 8 ? 2 : 1)) return false;
  if (d->nb_components == 1) {
    space = heif_colorspace_monochrome, layout = heif_chroma_monochrome;
    return true;
  }
  if (d->nb_components != 3 || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return false;
  space = heif_colorspace_YCbCr;
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) {
    layout = heif_chroma_420;
  } else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) {
    layout = heif_chroma_422;
  } else if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0) {
    layout = heif_chroma_444;
  } else {
    return false;
  }
  return true;
}

// The decoded frame's planes as libavcodec holds them, with how the stream describes its colours
// (libheif turns the planes into RGB by it, unless the file's own colour box says otherwise).
// Takes over the frame's reference, which the planes then hold.
bool Describe(AVFrame& frame, DecodedPlanes& planes) {
  AVFrame* taken = av_frame_alloc();
  if (taken == nullptr) return false;
  av_frame_move_ref(taken, &frame);
  const std::shared_ptr<AVFrame> held(taken, [](AVFrame* kept) { av_frame_free(&kept); });
  int bits = 0;
  if (held->width <= 0 || held->height <= 0 ||
      !LayoutOf(held->format, planes.space, planes.chroma, bits)) {
    return false;
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(held->format));
  planes.bits = bits;
  planes.count = planes.space == heif_colorspace_monochrome ? 1 : 3;
  for (int index = 0; index < planes.count; ++index) {
    DecodedPlanes::Plane& plane = planes.planes[index];
    plane.data = held->data[index];
    plane.stride = held->linesize[index];
    plane.width = index == 0 ? held->width : AV_CEIL_RSHIFT(held->width, d->log2_chroma_w);
    plane.height = index == 0 ? held->height : AV_CEIL_RSHIFT(held->height, d->log2_chroma_h);
    if (plane.data == nullptr) return false;
  }
  // The stream's colour description; without one HEVC infers limited range, as libheif's own
  // decoder reports it too.
  planes.colours =
      DecodedPlanes::Colours{int(held->color_primaries), int(held->color_trc),
                             int(held->colorspace), held->color_range == AVCOL_RANGE_JPEG};
  planes.owner = held;
  return true;
}

// The last frame the stream holds (a still picture has one), or false.
bool DecodeLast(AVCodecContext* context, AVPacket* packet, AVFrame* last) {
  if (avcodec_send_packet(context, packet) != 0) return false;
  av_packet_unref(packet);                // the decoder holds what it still needs
  avcodec_send_packet(context, nullptr);  // all there is: the frame comes out now
  AVFrame* next = av_frame_alloc();
  bool got = false;
  while (next != nullptr && avcodec_receive_frame(context, next) == 0) {
    av_frame_unref(last);
    av_frame_move_ref(last, next);
    got = true;
  }
  av_frame_free(&next);
  return got;
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto* decoder = static_cast<HevcDecoder*>(opaque);
  *out = nullptr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (codec == nullptr) return DecoderFailed("libavcodec has no HEVC decoder");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  heif_error result = DecoderFailed("out of memory");
  if (context != nullptr && frame != nullptr) {
    const ThreadShare share(g_threads.load(std::memory_order_relaxed));
    context->thread_count = share.threads();
    // A still picture is one frame: frame threads would only wait; wavefront rows run on the
    // slice threads.
    context->thread_type = FF_THREAD_SLICE;
    context->max_pixels = std::int64_t(kMaxDecodedBytes / 4);
    result = DecoderFailed("libavcodec cannot start");
    if (avcodec_open2(context, codec, nullptr) == 0) {
      result = DecoderFailed("no picture decoded");
      const bool got = DecodeLast(context, decoder->packet, frame);
      // The decoder's tables and spare frames go before the planes are used.
      avcodec_free_context(&context);
      DecodedPlanes planes;
      if (got && Describe(*frame, planes)) result = HandOver(std::move(planes), out);
    }
  }
  av_packet_unref(decoder->packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return result;
}

const heif_decoder_plugin kPlugin = OwnDecoder("avcodec-hevc", PluginName, Supports, NewDecoder,
                                               FreeDecoder, PushData, DecodeImage);

}  // namespace

bool UseThreadedHevc(int threads) {
  g_threads.store(std::clamp(threads, 1, 32), std::memory_order_relaxed);
  static const bool registered = [] {
    // The program keeps no log; a damaged file's complaints stay quiet.
    av_log_set_level(AV_LOG_QUIET);
    return RegisterDecoder(kPlugin);
  }();
  return registered;
}

}  // namespace gflax
