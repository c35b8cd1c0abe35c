#include "gflax/jpeg_decode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <glib.h>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "gflax/decode_size.h"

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
  FileBytes bytes;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  bool created = false;
  bool decoded = false;
  int box_width = 0;
  int box_height = 0;
  // Here rather than on the stack, so that a jump out of libjpeg cannot lose them.
  PixelBuffer out;
  PixelBuffer strip;
  ~State() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

JpegReader::JpegReader() = default;
JpegReader::~JpegReader() = default;

// Between each setjmp and the end of libjpeg's use only plain C objects come into being, so the
// jump out of libjpeg leaves nothing behind.
JpegOutcome JpegReader::Open(FileBytes& bytes, int box_width, int box_height, bool native_words,
                             unsigned long long max_bytes) {
  m_state.reset();
  const unsigned char* data = bytes.data.get();
  if (bytes.size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    return JpegOutcome::kNotHandled;
  }
  auto state = std::make_unique<State>();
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
  jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes.size));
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
  const unsigned long long strip_bytes = row_bytes * kStrip;
  // Progressive pictures keep all their coefficients at full size, whatever the reduction: that
  // is known now, so such a file fails here like an unreadable one.
  const unsigned long long coefficients = jpeg_has_multiple_scans(&info) ? Coefficients(info) : 0;
  if (picture_bytes == 0 || picture_bytes + strip_bytes + coefficients > max_bytes) {
    return JpegOutcome::kTooLarge;
  }
  info.mem->max_memory_to_use = static_cast<long>(max_bytes - picture_bytes - strip_bytes);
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
  state->bytes = std::move(bytes);  // the same memory the decoder reads from
  m_state = std::move(state);
  return JpegOutcome::kReady;
}

PixelBuffer JpegReader::Decode(int degrees) {
  if (!m_state || m_state->decoded) return PixelBuffer();
  m_state->decoded = true;
  jpeg_decompress_struct& info = m_state->info;
  const bool sideways = degrees == 90 || degrees == 270;
  if (setjmp(m_state->errors.jump) != 0) return PixelBuffer();
  // Now that the turn is known, the picture need only cover the box the way it is shown; never
  // more than Open allowed for, which covered either way.
  const int shown_width = sideways ? m_natural_height : m_natural_width;
  const int shown_height = sideways ? m_natural_width : m_natural_height;
  info.scale_denom = static_cast<unsigned int>(
      JpegShrink(FitScale(shown_width, shown_height, m_state->box_width, m_state->box_height)));
  jpeg_calc_output_dimensions(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  PixelBuffer& out = m_state->out;
  PixelBuffer& strip = m_state->strip;
  out = PixelBuffer::Allocate(sideways ? h : w, sideways ? w : h);
  if (degrees != 0) strip = PixelBuffer::Allocate(w, kStrip);
  if (!out || (degrees != 0 && !strip)) return PixelBuffer();
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    const int y0 = static_cast<int>(info.output_scanline);
    const int count = std::min(kStrip, h - y0);
    int filled = 0;
    while (filled < count) {
      JSAMPROW rows[kStrip];
      for (int r = filled; r < count; ++r) {
        rows[r - filled] = degrees == 0 ? out.row(y0 + r) : strip.row(r);
      }
      const JDIMENSION got =
          jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count - filled));
      // Never with the data in memory; but rows would stay unset.
      if (got == 0) return PixelBuffer();
      filled += static_cast<int>(got);
    }
    if (degrees != 0) Spread(strip, count, y0, w, h, degrees, out);
  }
  // The rest of the data and its end marker are not read: the picture is complete.
  strip = PixelBuffer();
  return std::move(out);
}

}  // namespace gflax
