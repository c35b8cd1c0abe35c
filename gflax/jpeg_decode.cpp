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
#include <new>
#include <optional>
#include <utility>

#include "gflax/decode_size.h"
#include "gflax/jpeg_file_source.h"
#include "gflax/row_resampler.h"
#include "platform/geometry.h"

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
  const lumora::platform::Size fit =
      lumora::platform::FittedPixels(width, height, box_width, box_height);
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
  PixelBuffer strip;         // decoded rows on their way to being turned or shrunk
  PixelBuffer shrunk_strip;  // shrunk rows on their way to being turned
  std::optional<RowResampler> resampler;
  ~State() {
    if (created) jpeg_destroy_decompress(&info);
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

PixelBuffer JpegReader::Decode(int degrees, const std::atomic<bool>& cancelled) {
  if (!m_state || m_state->decoded) return PixelBuffer();
  m_state->decoded = true;
  State& state = *m_state;
  jpeg_decompress_struct& info = state.info;
  const bool sideways = degrees == 90 || degrees == 270;
  if (setjmp(state.errors.jump) != 0) return PixelBuffer();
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
  if (!direct) state.strip = PixelBuffer::Allocate(w, kStrip);
  if (shrink && degrees != 0) state.shrunk_strip = PixelBuffer::Allocate(out_w, kStrip);
  if (!out || (!direct && !state.strip) || (shrink && degrees != 0 && !state.shrunk_strip)) {
    return PixelBuffer();
  }
  if (shrink) {
    try {
      state.resampler.emplace(w, h, out_w, out_h);
    } catch (const std::bad_alloc&) {
      return PixelBuffer();
    }
  }
  jpeg_start_decompress(&info);
  int shrunk = 0;  // output rows finished
  while (info.output_scanline < info.output_height) {
    if (cancelled.load(std::memory_order_relaxed)) return PixelBuffer();
    const int y0 = static_cast<int>(info.output_scanline);
    const int count = std::min(kStrip, h - y0);
    int filled = 0;
    while (filled < count) {
      JSAMPROW rows[kStrip];
      for (int r = filled; r < count; ++r) {
        rows[r - filled] = direct ? out.row(y0 + r) : state.strip.row(r);
      }
      const JDIMENSION got =
          jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count - filled));
      // Never: the source always has data, if only a stand-in end; but rows would stay unset.
      if (got == 0) return PixelBuffer();
      filled += static_cast<int>(got);
    }
    if (direct) continue;
    if (!shrink) {
      Spread(state.strip, count, y0, w, h, degrees, out);
      continue;
    }
    for (int r = 0; r < count; ++r) {
      unsigned char* to = degrees == 0 ? out.row(shrunk) : state.shrunk_strip.row(shrunk % kStrip);
      if (!state.resampler->Push(state.strip.row(r), to)) continue;
      ++shrunk;
      if (degrees != 0 && (shrunk % kStrip == 0 || shrunk == out_h)) {
        const int rows = (shrunk - 1) % kStrip + 1;
        Spread(state.shrunk_strip, rows, shrunk - rows, out_w, out_h, degrees, out);
      }
    }
  }
  // The rest of the data and its end marker are not read: the picture is complete.
  state.strip = PixelBuffer();
  state.shrunk_strip = PixelBuffer();
  state.resampler.reset();
  state.file.reset();
  return std::move(out);
}

}  // namespace gflax
