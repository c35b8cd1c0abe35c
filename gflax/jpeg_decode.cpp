#include "gflax/jpeg_decode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gflax/decode_size.h"

namespace gflax {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr char kExifMark[] = "Exif\0\0";  // six bytes with the terminator
constexpr std::size_t kExifMarkSize = 6;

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

// Marker data the decoder saved while reading the header; it lives as long as the decoder.
void CopyMetadata(jpeg_decompress_struct& info, JpegPicture& out) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != kApp1 || marker->data_length < kExifMarkSize) continue;
    if (std::memcmp(marker->data, kExifMark, kExifMarkSize) != 0 || !out.exif.empty()) continue;
    out.exif.assign(reinterpret_cast<const char*>(marker->data), marker->data_length);
  }
  JOCTET* icc = nullptr;
  unsigned int icc_size = 0;
  if (jpeg_read_icc_profile(&info, &icc, &icc_size) && icc != nullptr) {
    out.icc.assign(reinterpret_cast<const char*>(icc), icc_size);
  }
  std::free(icc);
}

// Everything between setjmp and the end of the decoder's use lives in plain C objects, so the
// jump out of libjpeg leaves nothing behind.
JpegOutcome Decode(jpeg_decompress_struct& info, ErrorManager& errors, const unsigned char* bytes,
                   std::size_t size, int box_width, int box_height, bool native_words,
                   unsigned long long max_bytes, JpegPicture& out) {
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  if (setjmp(errors.jump) != 0) {
    // Out of its allowance, the decoder stops; another decoder would only use more.
    const int code = errors.base.msg_code;
    const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
    return memory ? JpegOutcome::kTooLarge : JpegOutcome::kNotHandled;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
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
  const unsigned long long picture_bytes =
      static_cast<unsigned long long>(info.output_width) * info.output_height * 4;
  if (picture_bytes == 0 || picture_bytes > max_bytes) return JpegOutcome::kTooLarge;
  // Progressive pictures keep all their coefficients at full size: that counts as well.
  info.mem->max_memory_to_use = static_cast<long>(max_bytes - picture_bytes);
  out.pixels = PixelBuffer::Allocate(static_cast<int>(info.output_width),
                                     static_cast<int>(info.output_height));
  if (!out.pixels) return JpegOutcome::kTooLarge;
  try {
    CopyMetadata(info, out);
  } catch (const std::bad_alloc&) {
    return JpegOutcome::kTooLarge;
  }
  out.natural_width = natural_width;
  out.natural_height = natural_height;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[4];
    const int wanted = static_cast<int>(info.output_height - info.output_scanline);
    const int count = wanted < 4 ? wanted : 4;
    for (int i = 0; i < count; ++i) {
      rows[i] = out.pixels.row(static_cast<int>(info.output_scanline) + i);
    }
    if (jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)) == 0) {
      return JpegOutcome::kNotHandled;  // never with data in memory, but rows would stay unset
    }
  }
  return JpegOutcome::kDecoded;
}

}  // namespace

JpegOutcome DecodeJpeg(const unsigned char* bytes, std::size_t size, int box_width,
                       int box_height, bool native_words, unsigned long long max_bytes,
                       JpegPicture& out) {
  out = JpegPicture{};
  if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    return JpegOutcome::kNotHandled;
  }
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  const JpegOutcome outcome =
      Decode(info, errors, bytes, size, box_width, box_height, native_words, max_bytes, out);
  // The remaining data and its end marker are not read: what was wanted has been decoded.
  jpeg_destroy_decompress(&info);
  if (outcome != JpegOutcome::kDecoded) out = JpegPicture{};
  return outcome;
}

}  // namespace gflax
