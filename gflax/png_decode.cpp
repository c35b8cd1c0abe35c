#include "gflax/png_decode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "gflax/decode_size.h"
#include "gflax/exif_block.h"
#include "gflax/header_claims.h"
#include "gflax/icc_srgb.h"
#include "gflax/row_resampler.h"

namespace gflax {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Reads from the file in pieces this large: libpng asks for a chunk's header, its data and its
// check separately.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;
// The most memory one ancillary chunk (a profile, compressed text) may take once inflated.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;

// The file as libpng reads it, through a window of its own; a read past the end is a libpng
// error, which ends the rows there.
struct Source {
  PictureFile* file;
  std::size_t held = 0;
  std::size_t used = 0;
  std::vector<unsigned char> window;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t count) {
  auto& source = *static_cast<Source*>(png_get_io_ptr(png));
  while (count > 0) {
    if (source.used == source.held) {
      source.held = source.file->Read(source.window.data(), source.window.size());
      source.used = 0;
      if (source.held == 0) png_error(png, "the file ends early");
    }
    const std::size_t take = std::min(count, source.held - source.used);
    std::memcpy(out, source.window.data() + source.used, take);
    source.used += take;
    out += take;
    count -= take;
  }
}

// Warnings (a damaged ancillary chunk, a bad check on one) change nothing worth telling.
void IgnoreWarning(png_structp, png_const_charp) {}

void StopAtError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What the header says, after the transforms that make every row 8-bit RGBA.
struct Layout {
  png_uint_32 width = 0, height = 0;
  bool has_alpha = false;
  int Channels() const { return has_alpha ? 4 : 3; }
  std::string icc;
  std::string exif;  // as an APP1 payload
};

// libpng's errors jump back here, so nothing in this frame may need destroying.
bool ReadHeader(png_structp png, png_infop info, Layout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // The header and palette are checked; the pixel data's checksums (each IDAT's CRC, zlib's
  // Adler-32) are not, as browsers do not: they cost a tenth of the decode, and damaged data
  // still shows as damage or stops inflate.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colour, &interlace, nullptr,
               nullptr);
  if (interlace != PNG_INTERLACE_NONE) return false;
  const bool transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  layout->has_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparent_colour;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparent_colour) png_set_tRNS_to_alpha(png);
  // As libvips takes 16 bits to 8: the value over 257.
  if (depth == 16) png_set_scale_16(png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Opaque rows stay RGB, widened to RGBA only on their way into the buffer (after shrinking).
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(layout->width) * layout->Channels()) return false;
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  int compression = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) != 0 &&
      profile != nullptr) {
    layout->icc.assign(reinterpret_cast<const char*>(profile), profile_size);
  }
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif != nullptr) {
    layout->exif.assign("Exif\0\0", 6);
    layout->exif.append(reinterpret_cast<const char*>(exif), exif_size);
  }
  return true;
}

enum class Rows { kAll, kCut, kCancelled };

// Rows from *done on, each through rows; on an error the rows not read are left to the caller.
// libpng's errors jump back here, so nothing in this frame may need destroying.
Rows ReadRows(png_structp png, FittedRows* rows, png_uint_32 height,
              const std::atomic<bool>* cancelled, png_uint_32* done) {
  if (setjmp(png_jmpbuf(png))) return Rows::kCut;
  for (; *done < height; ++*done) {
    if (cancelled->load(std::memory_order_relaxed)) return Rows::kCancelled;
    png_read_row(png, rows->Row(), nullptr);
    rows->Push();
  }
  return Rows::kAll;
}

class PngReader {
 public:
  PngReader()
      : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopAtError, IgnoreWarning)),
        m_info(m_png != nullptr ? png_create_info_struct(m_png) : nullptr) {}
  ~PngReader() { png_destroy_read_struct(&m_png, m_info != nullptr ? &m_info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png() const { return m_png; }
  png_infop info() const { return m_info; }

 private:
  png_structp m_png;
  png_infop m_info;
};

}  // namespace

bool IsSequentialPng(const unsigned char* head, std::size_t size) {
  // The signature, then IHDR first: its interlace method is the 13th byte of its data.
  return size >= 33 && std::memcmp(head, kSignature, 8) == 0 &&
         std::memcmp(head + 12, "IHDR", 4) == 0 && head[28] == 0;
}

Status DecodePngFile(PictureFile& file, int box_width, int box_height, bool native,
                     unsigned long long max_bytes, const std::atomic<bool>& cancelled,
                     VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  try {
    PngReader reader;
    if (reader.info() == nullptr) return Status::kOutOfMemory;
    png_structp png = reader.png();
    Source source{&file, 0, 0, std::vector<unsigned char>(std::min(kReadPiece, file.size()))};
    png_set_read_fn(png, &source, ReadFromSource);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // The header's claim is judged by the caller; libpng's own ceiling of a million rows is not.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Text is never shown, and compressed text costs time to inflate.
    static constexpr png_byte kText[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                         't', 0,   'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
    Layout layout;
    if (!ReadHeader(png, reader.info(), &layout)) return Status::kDecodeFailed;
    if (layout.width > png_uint_32(INT32_MAX) || layout.height > png_uint_32(INT32_MAX)) {
      return Status::kTooLarge;
    }
    const int width = int(layout.width), height = int(layout.height);
    // At the size shown, as libvips' pictures are: covering it either way round only when the
    // EXIF turn, decided later, may lay the picture on its side.
    ExifFields exif = ParseExifBlock(layout.exif);
    const bool either_way = exif.orientation && *exif.orientation >= 5;
    // Each side no larger than the picture's: a picture too thin to narrow is still shortened.
    const lumora::geometry::Size fit = FitFor(width, height, box_width, box_height, either_way);
    const int out_width = std::min(fit.width, width), out_height = std::min(fit.height, height);
    const bool shrink = out_width < width || out_height < height;
    const unsigned long long working = width * 8ull + (shrink ? RowResampler::MemoryFor(width) : 0);
    if (out_width * 4ull * out_height + working > max_bytes) return Status::kTooLarge;
    PixelBuffer pixels = allocate(out_width, out_height);
    if (!pixels) return Status::kOutOfMemory;
    {
      FittedRows rows(pixels, width, height, layout.has_alpha, false, layout.Channels());
      png_uint_32 done = 0;
      const Rows read = ReadRows(png, &rows, layout.height, &cancelled, &done);
      if (read == Rows::kCancelled) return Status::kCancelled;
      // A file cut short shows what it holds; the rest of the picture is black.
      if (done < layout.height) {
        std::memset(rows.Row(), 0, std::size_t(width) * layout.Channels());
        rows.PushRest();
      }
      rows.Finish();
    }
    // A profile that cannot be used leaves the colours as they are.
    if (!layout.icc.empty()) ProfileToSrgb(layout.icc, false, pixels);
    if (native) ToNativeWords(pixels, layout.has_alpha);
    picture.orientation = exif.orientation;
    picture.exif = std::move(exif.values);
    picture.pixels = std::move(pixels);
    picture.has_alpha = layout.has_alpha;
    picture.natural_width = width;
    picture.natural_height = height;
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    picture = VipsPicture();
    return Status::kOutOfMemory;
  }
}

}  // namespace gflax
