#include "gflax/jpeg_decode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <glib.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "geometry/fit.h"
#include "gflax/decode_size.h"
#include "gflax/jpeg_file_source.h"
#include "gflax/row_resampler.h"

namespace gflax {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr char kExifMark[] = "Exif\0\0";  // six bytes with the terminator
constexpr std::size_t kExifMarkSize = 6;
// Rows decoded at a time before a turn spreads them out: small enough to stay in the cache,
// and a 16-pixel run of a turned row fills whole cache lines.
constexpr int kStrip = 16;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Damaged data decodes as far as it goes, without a word: the program keeps no log.
void OnMessage(j_common_ptr, int) {}

J_COLOR_SPACE OutputSpace(bool native_words) {
  if (!native_words) return JCS_EXT_RGBX;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return JCS_EXT_BGRX;
#else
  return JCS_EXT_XRGB;
#endif
}

bool OutOfMemory(const ErrorManager& errors) {
  const int code = errors.base.msg_code;
  return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
}

// Bytes of the coefficient blocks a multi-scan picture is decoded through.
unsigned long long Coefficients(const jpeg_decompress_struct& info) {
  unsigned long long bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    bytes += static_cast<unsigned long long>(component.width_in_blocks) *
             component.height_in_blocks * sizeof(JBLOCK);
  }
  return bytes;
}

struct Size {
  int width;
  int height;
};

// The size a width x height picture is shown at in the box, exactly as the program fits it, so
// that neither the program nor the picture control scales it again.
std::optional<Size> Fitted(int width, int height, int box_width, int box_height) {
  if (width <= 0 || height <= 0 || box_width <= 0 || box_height <= 0) return std::nullopt;
  const lumora::geometry::Size fit =
      lumora::geometry::FittedPixels(width, height, box_width, box_height);
  return Size{fit.width, fit.height};
}

std::uint32_t* Words(unsigned char* row) { return reinterpret_cast<std::uint32_t*>(row); }

// Rows y0 .. y0 + count - 1 of a w x h picture, held in strip, put where the turn takes them.
void Spread(const PixelBuffer& strip, int count, int y0, int w, int h, int degrees,
            PixelBuffer& out) {
  if (degrees == 180) {
    for (int r = 0; r < count; ++r) {
      const std::uint32_t* from = Words(strip.row(r));
      std::reverse_copy(from, from + w, Words(out.row(h - 1 - (y0 + r))));
    }
    return;
  }
  // Counter-clockwise by 90, (x, y) goes to (y, w - 1 - x); by 270, to (h - 1 - y, x).
  for (int x = 0; x < w; ++x) {
    if (degrees == 90) {
      std::uint32_t* to = Words(out.row(w - 1 - x)) + y0;
      for (int r = 0; r < count; ++r) to[r] = Words(strip.row(r))[x];
    } else {
      std::uint32_t* to = Words(out.row(x)) + (h - 1 - y0);
      for (int r = 0; r < count; ++r) to[-r] = Words(strip.row(r))[x];
    }
  }
}

// The decompressor's next count rows (at most a strip), row r into where(r). False when none
// come: never, as the source always has data, if only a stand-in end; but rows would stay unset.
template <typename Where>
bool ReadRows(jpeg_decompress_struct& info, int count, const Where& where) {
  int filled = 0;
  while (filled < count) {
    JSAMPROW rows[kStrip];
    for (int r = filled; r < count; ++r) rows[r - filled] = where(r);
    const JDIMENSION got =
        jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count - filled));
    if (got == 0) return false;
    filled += static_cast<int>(got);
  }
  return true;
}

// What one thread's band of a shrunk decode works with. Kept off the stack, so that a jump out
// of libjpeg cannot lose it.
struct Band {
  PixelBuffer strip;         // decoded rows on their way to being shrunk
  PixelBuffer shrunk_strip;  // shrunk rows on their way to being turned
  std::optional<RowResampler> resampler;
};

struct Geometry {
  int w, h;          // as decoded, after the DCT reduction
  int out_w, out_h;  // shrunk, unturned
  int degrees;
};

// Shrunk output rows begin .. end - 1 from the decompressor's next rows, which must be the first
// that reach into row begin: written into out, turned, as each completes. False when cancelled or
// the data ends for good; libjpeg's errors jump out.
bool ShrinkRows(jpeg_decompress_struct& info, const Geometry& g, int begin, int end, Band& band,
                PixelBuffer& out, const std::atomic<bool>& cancelled) {
  int shrunk = begin;  // output rows finished
  while (shrunk < end) {
    if (cancelled.load(std::memory_order_relaxed)) return false;
    const int y0 = static_cast<int>(info.output_scanline);
    const int count = std::min(kStrip, g.h - y0);
    if (count <= 0 || !ReadRows(info, count, [&](int r) { return band.strip.row(r); })) {
      return false;
    }
    for (int r = 0; r < count && shrunk < end; ++r) {
      unsigned char* to = g.degrees == 0 ? out.row(shrunk) : band.shrunk_strip.row(shrunk % kStrip);
      if (!band.resampler->Push(band.strip.row(r), to)) continue;
      ++shrunk;
      if (g.degrees != 0 && (shrunk % kStrip == 0 || shrunk == end)) {
        const int rows = (shrunk - 1) % kStrip + 1;
        Spread(band.shrunk_strip, rows, shrunk - rows, g.out_w, g.out_h, g.degrees, out);
      }
    }
  }
  return true;
}

// Where the lower band starts, in shrunk rows: a whole number of strips, so that turned strips
// meet at the seam, and about two thirds of the way down, as reading through the upper band's
// data costs the lower one some three fifths of decoding it. 0 when the picture is too small to
// be worth a thread. Told by the file's rows, not the decoded ones: reading the data, most of
// the work once the DCT has reduced the picture, grows with the picture in the file.
int SplitRow(int file_rows, int out_h) {
  constexpr int kLeastRows = 1024;  // about 1.4 MP at a photo's width
  if (file_rows < kLeastRows) return 0;
  return (out_h * 2 / 3) / kStrip * kStrip;
}

// The lower band of a picture shrunk in two: a decompressor of its own on a second view of the
// file, run on a thread of its own.
struct LowerBand {
  std::optional<PictureFile> file;
  JpegFileSource source;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  bool created = false;
  Band band;
  bool done = false;  // every row of the band was written
  ~LowerBand() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// How the upper band's decompressor was set up, for the lower one's to match.
struct Settings {
  unsigned int scale_num, scale_denom;
  J_COLOR_SPACE space;
  long max_memory;
};

// The lower band's thread: the picture read anew from its start, the rows above the band read
// through without being made, then the band shrunk as the whole-picture decode would have.
void DecodeLowerBand(LowerBand& lower, Settings settings, const Geometry& g, int begin,
                     PixelBuffer& out, const std::atomic<bool>& stop) {
  jpeg_decompress_struct& info = lower.info;
  info.err = jpeg_std_error(&lower.errors.base);
  lower.errors.base.error_exit = OnError;
  lower.errors.base.emit_message = OnMessage;
  if (setjmp(lower.errors.jump) != 0) return;
  jpeg_create_decompress(&info);
  lower.created = true;
  lower.source.ReadFrom(&*lower.file);
  if (!lower.source.StartsAsJpeg()) return;
  lower.source.Attach(info);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return;
  info.scale_num = settings.scale_num;
  info.scale_denom = settings.scale_denom;
  info.out_color_space = settings.space;
  info.mem->max_memory_to_use = settings.max_memory;
  jpeg_calc_output_dimensions(&info);
  if (int(info.output_width) != g.w || int(info.output_height) != g.h) return;
  jpeg_start_decompress(&info);
  const int first = lower.band.resampler->FirstInputRow(begin);
  if (first > 0) jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(first));
  if (int(info.output_scanline) != first) return;
  lower.done = ShrinkRows(info, g, begin, g.out_h, lower.band, out, stop);
}

}  // namespace

struct JpegReader::State {
  std::optional<PictureFile> file;
  JpegFileSource source;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  bool created = false;
  bool decoded = false;
  int box_width = 0;
  int box_height = 0;
  // Here rather than on the stack, so that a jump out of libjpeg cannot lose them.
  PixelBuffer out;
  Band upper;  // the whole picture's rows, unless a lower band goes to a thread
  std::unique_ptr<LowerBand> lower;
  std::atomic<bool> stop_lower{false};  // cancelled, or the upper band failed
  // Last, so that it is joined before anything its thread uses goes.
  std::thread lower_thread;

  ~State() {
    EndLower();
    lower.reset();
    if (created) jpeg_destroy_decompress(&info);
  }

  // Rows begin .. out_h - 1 to a thread of their own; nothing when what that needs cannot be had,
  // and the upper band then takes every row.
  void StartLower(const Geometry& g, int begin) {
    try {
      auto band = std::make_unique<LowerBand>();
      band->file = file->Twin();
      if (!band->file) return;
      band->band.strip = PixelBuffer::Allocate(g.w, kStrip);
      if (g.degrees != 0) band->band.shrunk_strip = PixelBuffer::Allocate(g.out_w, kStrip);
      if (!band->band.strip || (g.degrees != 0 && !band->band.shrunk_strip)) return;
      band->band.resampler.emplace(g.w, g.h, g.out_w, g.out_h);
      band->band.resampler->StartAt(begin);
      lower = std::move(band);
      const Settings settings{info.scale_num, info.scale_denom, info.out_color_space,
                              info.mem->max_memory_to_use};
      lower_thread = std::thread(DecodeLowerBand, std::ref(*lower), settings, g, begin,
                                 std::ref(out), std::cref(stop_lower));
    } catch (const std::exception&) {
      // No memory or no thread: one band.
      lower.reset();
    }
  }

  // Waits for the lower band's thread, telling it to give up when stop is set.
  void EndLower(bool stop = true) {
    if (stop) stop_lower.store(true, std::memory_order_relaxed);
    if (lower_thread.joinable()) lower_thread.join();
  }
};

JpegReader::JpegReader() = default;
JpegReader::~JpegReader() = default;

// Between each setjmp and the end of libjpeg's use only plain C objects come into being, so the
// jump out of libjpeg leaves nothing behind.
JpegOutcome JpegReader::Open(PictureFile& file, int box_width, int box_height, bool native_words,
                             unsigned long long max_bytes) {
  m_state.reset();
  auto state = std::make_unique<State>();
  state->source.ReadFrom(&file);
  if (!state->source.StartsAsJpeg()) return JpegOutcome::kNotHandled;
  jpeg_decompress_struct& info = state->info;
  ErrorManager& errors = state->errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  std::string exif, icc;
  if (setjmp(errors.jump) != 0) {
    // Out of its allowance, the decoder stops; another decoder would only use more.
    return OutOfMemory(errors) ? JpegOutcome::kTooLarge : JpegOutcome::kNotHandled;
  }
  jpeg_create_decompress(&info);
  state->created = true;
  state->source.Attach(info);
  jpeg_save_markers(&info, kApp1, 0xFFFF);
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return JpegOutcome::kNotHandled;
  // Inks (and Adobe's inverted ones) are left to the general decoder.
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK ||
      info.num_components == 4) {
    return JpegOutcome::kNotHandled;
  }
  const int natural_width = static_cast<int>(info.image_width);
  const int natural_height = static_cast<int>(info.image_height);
  const int shrink = JpegShrink(CoverScale(natural_width, natural_height, box_width, box_height));
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(shrink);
  info.out_color_space = OutputSpace(native_words);
  jpeg_calc_output_dimensions(&info);
  const unsigned long long row_bytes = static_cast<unsigned long long>(info.output_width) * 4;
  const unsigned long long picture_bytes = row_bytes * info.output_height;
  // Two strips and the shrinking's sums and weights: at most what Decode needs, whichever way.
  const unsigned long long working =
      2 * row_bytes * kStrip + RowResampler::MemoryFor(static_cast<int>(info.output_width));
  // Progressive pictures keep all their coefficients at full size, whatever the reduction: that
  // is known now, so such a file fails here like an unreadable one.
  const unsigned long long coefficients = jpeg_has_multiple_scans(&info) ? Coefficients(info) : 0;
  if (picture_bytes == 0 || picture_bytes + working + coefficients > max_bytes) {
    return JpegOutcome::kTooLarge;
  }
  info.mem->max_memory_to_use = static_cast<long>(max_bytes - picture_bytes - working);
  try {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
      if (m->marker != kApp1 || m->data_length < kExifMarkSize || !exif.empty()) continue;
      if (std::memcmp(m->data, kExifMark, kExifMarkSize) != 0) continue;
      exif.assign(reinterpret_cast<const char*>(m->data), m->data_length);
    }
    JOCTET* profile = nullptr;
    unsigned int profile_size = 0;
    if (jpeg_read_icc_profile(&info, &profile, &profile_size) && profile != nullptr) {
      icc.assign(reinterpret_cast<const char*>(profile), profile_size);
    }
    std::free(profile);
  } catch (const std::bad_alloc&) {
    return JpegOutcome::kTooLarge;
  }
  m_natural_width = natural_width;
  m_natural_height = natural_height;
  m_exif = std::move(exif);
  m_icc = std::move(icc);
  state->box_width = box_width;
  state->box_height = box_height;
  // Kept open for the pixels, read on from where the header ended.
  state->file = std::move(file);
  state->source.ReadFrom(&*state->file);
  m_state = std::move(state);
  return JpegOutcome::kReady;
}

PixelBuffer JpegReader::Decode(int degrees, const std::atomic<bool>& cancelled, int threads) {
  if (!m_state || m_state->decoded) return PixelBuffer();
  m_state->decoded = true;
  State& state = *m_state;
  jpeg_decompress_struct& info = state.info;
  const bool sideways = degrees == 90 || degrees == 270;
  if (setjmp(state.errors.jump) != 0) {
    state.EndLower();
    return PixelBuffer();
  }
  // Now that the turn is known, the picture need only cover the box the way it is shown; never
  // more than Open allowed for, which covered either way.
  const int shown_width = sideways ? m_natural_height : m_natural_width;
  const int shown_height = sideways ? m_natural_width : m_natural_height;
  info.scale_denom = static_cast<unsigned int>(
      JpegShrink(FitScale(shown_width, shown_height, state.box_width, state.box_height)));
  jpeg_calc_output_dimensions(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  // The rest of the way to the fit, unturned, is shrunk row by row as the rows come.
  const std::optional<Size> shown_fit =
      Fitted(shown_width, shown_height, state.box_width, state.box_height);
  const Size fit = !shown_fit ? Size{w, h}
                   : sideways ? Size{shown_fit->height, shown_fit->width}
                              : *shown_fit;
  const bool shrink = w > fit.width && h > fit.height;
  const int out_w = shrink ? fit.width : w, out_h = shrink ? fit.height : h;
  const bool direct = degrees == 0 && !shrink;
  PixelBuffer& out = state.out;
  out = PixelBuffer::Allocate(sideways ? out_h : out_w, sideways ? out_w : out_h);
  if (!direct) state.upper.strip = PixelBuffer::Allocate(w, kStrip);
  if (shrink && degrees != 0) state.upper.shrunk_strip = PixelBuffer::Allocate(out_w, kStrip);
  if (!out || (!direct && !state.upper.strip) ||
      (shrink && degrees != 0 && !state.upper.shrunk_strip)) {
    return PixelBuffer();
  }
  if (shrink) {
    try {
      state.upper.resampler.emplace(w, h, out_w, out_h);
    } catch (const std::bad_alloc&) {
      return PixelBuffer();
    }
  }
  const Geometry geometry{w, h, out_w, out_h, degrees};
  // A large picture is shrunk in two bands side by side: the lower one by a decompressor of its
  // own, which must still read through the upper band's data.
  const int split = shrink && threads > 1 && !jpeg_has_multiple_scans(&info)
                        ? SplitRow(static_cast<int>(info.image_height), out_h)
                        : 0;
  if (split > 0) state.StartLower(geometry, split);
  jpeg_start_decompress(&info);
  if (shrink) {
    const int end = state.lower ? split : out_h;
    const bool upper = ShrinkRows(info, geometry, 0, end, state.upper, out, cancelled);
    // Cancelling reaches the lower band only through the upper one's end.
    state.EndLower(!upper || cancelled.load(std::memory_order_relaxed));
    const bool lower = !state.lower || state.lower->done;
    state.lower.reset();
    if (!upper || !lower) return PixelBuffer();
  } else {
    while (info.output_scanline < info.output_height) {
      if (cancelled.load(std::memory_order_relaxed)) return PixelBuffer();
      const int y0 = static_cast<int>(info.output_scanline);
      const int count = std::min(kStrip, h - y0);
      const bool read = ReadRows(
          info, count, [&](int r) { return direct ? out.row(y0 + r) : state.upper.strip.row(r); });
      if (!read) return PixelBuffer();
      if (!direct) Spread(state.upper.strip, count, y0, w, h, degrees, out);
    }
  }
  // The rest of the data and its end marker are not read: the picture is complete.
  state.upper = Band();
  state.file.reset();
  return std::move(out);
}

}  // namespace gflax
