/*
 * Turns a whole JPEG XL file in memory into a shrunk picture in two passes: libjxl fills one
 * full-size frame, then its rows go top to bottom through FittedRows into a buffer from the
 * caller's allocator. DecodeJxl checks the signature before DecodeFrame sets up any decoder, and
 * DecodeFrame follows libjxl's events from basic info through the buffer request to the finished
 * image. The thread count is shared by all decodes and read once at the start of each.
 */
#include "gflax/jxl_decode.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "gflax/row_resampler.h"

namespace gflax {
namespace {

// Relaxed order is enough, as the number guards no other data; a change reaches decodes started
// after it.
std::atomic<int> g_threads{1};

struct DecoderFree {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct RunnerFree {
  void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

// What this decoder takes; the rest stays libvips'.
bool Handled(const JxlBasicInfo& info) {
  // Alpha counts among the extra channels, so RGBA has exactly one. RGB with a depth channel also
  // has one, but with alpha_bits 0 none is expected and it is refused.
  const bool alpha = info.alpha_bits != 0;
  return !info.have_animation && info.xsize > 0 && info.ysize > 0 && info.bits_per_sample == 8 &&
         info.exponent_bits_per_sample == 0 && info.num_color_channels == 3 &&
         info.num_extra_channels == (alpha ? 1u : 0u) &&
         (!alpha ||
          (info.alpha_bits == 8 && info.alpha_exponent_bits == 0 && !info.alpha_premultiplied));
}

// The picture at full size, rows of width x channels bytes.
struct Frame {
  std::unique_ptr<unsigned char[]> bytes;
  int width = 0, height = 0, channels = 0;
};

Status DecodeFrame(const unsigned char* data, std::size_t size, Frame& frame) {
  // The runner outlives the decoder that uses it.
  const int workers = g_threads.load(std::memory_order_relaxed) - 1;
  std::unique_ptr<void, RunnerFree> runner;
  // The caller's thread is taken off the count: 4 threads give a runner of 3, while 2 would give a
  // runner of 1, so none is made and the caller decodes alone.
  if (workers > 1) {
    runner.reset(JxlThreadParallelRunnerCreate(nullptr, std::size_t(workers)));
    if (!runner) return Status::kOutOfMemory;
  }
  const std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) return Status::kOutOfMemory;
  if (runner && JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) !=
                    JXL_DEC_SUCCESS) {
    return Status::kOutOfMemory;
  }
  // Unturned, as libvips gives it: the orientation is applied with the others' after the shrink.
  if (JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS) {
    return Status::kDecodeFailed;
  }
  // All the bytes were given at once; with the input closed, a file cut short ends in the default
  // case below.
  JxlDecoderCloseInput(decoder.get());
  // The 3 holds only until basic info sets the real channel count. The last 0 asks for rows
  // without padding, which the size check and the row stride rely on.
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
          return Status::kDecodeFailed;
        if (!Handled(info)) return Status::kUnknownFormat;
        format.num_channels = info.alpha_bits != 0 ? 4 : 3;
        // Multiplied in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32.
        const unsigned long long bytes =
            static_cast<unsigned long long>(info.xsize) * info.ysize * format.num_channels;
        if (bytes > kMaxDecodedBytes) return Status::kTooLarge;
        frame.width = int(info.xsize);
        frame.height = int(info.ysize);
        frame.channels = int(format.num_channels);
        // Left as it comes: every byte is written by the decoder.
        frame.bytes.reset(new (std::nothrow) unsigned char[bytes]);
        if (!frame.bytes) return Status::kOutOfMemory;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t needed = 0;
        const std::size_t held =
            std::size_t(frame.width) * std::size_t(frame.height) * std::size_t(frame.channels);
        // No bytes means basic info never came. The size must match exactly, since the rows are
        // later read back at width x channels bytes each.
        if (!frame.bytes ||
            JxlDecoderImageOutBufferSize(decoder.get(), &format, &needed) != JXL_DEC_SUCCESS ||
            needed != held ||
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, frame.bytes.get(), held) !=
                JXL_DEC_SUCCESS) {
          return Status::kDecodeFailed;
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        return frame.bytes ? Status::kOk : Status::kDecodeFailed;
      default:
        // An error, input that ends too soon, or the end without a picture.
        return Status::kDecodeFailed;
    }
  }
}

}  // namespace

void UseJxlThreads(int threads) {
  g_threads.store(std::max(threads, 1), std::memory_order_relaxed);
}

Status DecodeJxl(const unsigned char* data, std::size_t size, int out_width, int out_height,
                 VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  // The signature values are ordered, so this refuses too few bytes and foreign ones, and lets
  // both a bare codestream and a container through.
  if (JxlSignatureCheck(data, size) < JXL_SIG_CODESTREAM) return Status::kUnknownFormat;
  try {
    Frame frame;
    // libjxl's own buffers are gone before the shrunk picture is made.
    if (const Status status = DecodeFrame(data, size, frame); status != Status::kOk) return status;
    const int width = frame.width, height = frame.height;
    // One side missing drops the other too: 800 x 0 gives the full size.
    if (out_width <= 0 || out_height <= 0) out_width = width, out_height = height;
    // Each side is capped on its own, so nothing is enlarged: 5000 x 1000 asked of a 4000 x 3000
    // picture gives 4000 x 1000.
    PixelBuffer pixels = allocate(std::min(out_width, width), std::min(out_height, height));
    if (!pixels) return Status::kOutOfMemory;
    const bool alpha = frame.channels == 4;
    FittedRows fitted(pixels, width, height, alpha, false, frame.channels);
    const std::size_t stride = std::size_t(width) * std::size_t(frame.channels);
    for (int y = 0; y < height; ++y) fitted.Push(frame.bytes.get() + stride * std::size_t(y));
    fitted.Finish();
    // Filled in only once every row is through, so the earlier returns leave the picture empty.
    picture.pixels = std::move(pixels);
    picture.has_alpha = alpha;
    picture.natural_width = width;
    picture.natural_height = height;
  } catch (const std::bad_alloc&) {
    picture = VipsPicture();
    return Status::kOutOfMemory;
  }
  return Status::kOk;
}

}  // namespace gflax
