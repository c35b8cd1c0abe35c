#include "gflax/bmp_decode.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "gflax/decode_size.h"
#include "gflax/file_bytes.h"
#include "gflax/row_resampler.h"

namespace gflax {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
using Rgba = std::array<unsigned char, 4>;
constexpr Rgba kBlack = {0, 0, 0, 255};
// More entries than any icon file holds: past it, bytes that start alike are something else.
constexpr std::size_t kMaxIcons = 256;

std::uint32_t Le16(const unsigned char* at) { return at[0] | at[1] << 8; }
std::uint32_t Le32(const unsigned char* at) { return Le16(at) | std::uint32_t(Le16(at + 2)) << 16; }

// One colour of a pixel given by a mask over its bits, scaled to 8 bits.
class Channel {
 public:
  void Set(std::uint32_t mask) {
    m_mask = mask;
    if (mask == 0) return;
    m_shift = __builtin_ctz(mask);
    m_bits = 32 - __builtin_clz(mask >> m_shift);
    if (m_bits > 8) return;
    const unsigned top = (1u << m_bits) - 1;
    for (unsigned value = 0; value <= top; ++value) {
      m_table[value] = static_cast<unsigned char>((value * 255 + top / 2) / top);
    }
  }
  bool present() const { return m_mask != 0; }
  unsigned char Of(std::uint32_t pixel) const {
    if (m_mask == 0) return 0;
    const std::uint32_t value = (pixel & m_mask) >> m_shift;
    return m_bits <= 8 ? m_table[value] : static_cast<unsigned char>(value >> (m_bits - 8));
  }

 private:
  std::uint32_t m_mask = 0;
  int m_shift = 0;
  int m_bits = 0;
  std::array<unsigned char, 256> m_table{};
};

struct Header {
  long long width = 0;
  long long height = 0;  // always positive; top_down says which row comes first
  bool top_down = false;
  int bpp = 0;
  std::uint32_t compression = kRgb;
  std::size_t pixels_at = 0;
  std::size_t mask_at = 0;  // an icon's: where its transparency mask begins; 0 without one
  std::vector<Rgba> palette;
  Channel red, green, blue, alpha;
  long long stride() const { return (width * bpp + 31) / 32 * 4; }
  bool rle() const { return compression == kRle8 || compression == kRle4; }
};

bool KnownInfo(std::uint32_t info) {
  return info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 ||
         info == 108 || info == 124;
}

// The header, or nothing for a bitmap of a kind this decoder does not read, from the size bytes
// at file, the start of a file of file_size bytes. A file's info header follows its 14-byte file
// header; an icon's bitmap is the info header on, twice as tall for the mask that follows its
// pixels, and 32-bit pixels hold alpha.
std::optional<Header> ReadHeader(const unsigned char* file, std::size_t size, bool icon,
                                 std::size_t file_size) {
  const std::size_t start = icon ? 0 : 14;
  if (size < start + 16 || (!icon && !IsBmp(file, size))) return std::nullopt;
  const std::uint32_t info = Le32(file + start);
  if (!KnownInfo(info) || size < start + std::min<std::uint32_t>(info, 40)) return std::nullopt;
  // Offsets below are those of a file, 14 bytes on from an icon's.
  const auto field = [&](std::size_t offset) { return file + start + (offset - 14); };
  const bool core = info == 12;  // OS/2 1.x, and Windows' oldest header
  Header header;
  std::uint32_t colours_used = 0;
  if (core) {
    header.width = Le16(field(18));
    header.height = Le16(field(20));
    header.bpp = int(Le16(field(24)));
  } else {
    header.width = std::int32_t(Le32(field(18)));
    const std::int32_t height = std::int32_t(Le32(field(22)));
    if (height == INT32_MIN) return std::nullopt;
    header.top_down = height < 0;
    header.height = height < 0 ? -static_cast<long long>(height) : height;
    header.bpp = int(Le16(field(28)));
    if (info >= 20) header.compression = Le32(field(30));
    if (info >= 36) colours_used = Le32(field(46));
    // OS/2 2.x numbers its own methods 3 and 4 (Huffman, 24-bit RLE): not read.
    if ((info == 16 || info == 64) && header.compression > kRle4) return std::nullopt;
  }
  if (header.width <= 0 || header.height <= 0) return std::nullopt;
  if (icon) {
    header.height /= 2;
    if (header.top_down || header.height == 0) return std::nullopt;
  }
  std::size_t palette_at = 14 + info;
  const bool fields = header.compression == kBitfields || header.compression == kAlphaBitfields;
  if (fields) {
    if (header.bpp != 16 && header.bpp != 32) return std::nullopt;
    // After the smallest header the masks follow it; the later headers hold them.
    const bool alpha = info >= 56 || header.compression == kAlphaBitfields;
    if (info == 40) palette_at += alpha ? 16 : 12;
    if (size + 14 - start < 54 + (alpha ? 16u : 12u)) return std::nullopt;
    header.red.Set(Le32(field(54)));
    header.green.Set(Le32(field(58)));
    header.blue.Set(Le32(field(62)));
    if (alpha) header.alpha.Set(Le32(field(66)));
  } else if (header.compression == kRgb) {
    if (header.bpp == 16) {
      header.red.Set(0x7C00), header.green.Set(0x03E0), header.blue.Set(0x001F);
    } else if (header.bpp == 32) {
      header.red.Set(0xFF0000), header.green.Set(0xFF00), header.blue.Set(0xFF);
      if (icon) header.alpha.Set(0xFF000000);
    } else if (header.bpp != 1 && header.bpp != 4 && header.bpp != 8 && header.bpp != 24) {
      return std::nullopt;
    }
  } else if (!(header.compression == kRle8 && header.bpp == 8) &&
             !(header.compression == kRle4 && header.bpp == 4)) {
    return std::nullopt;  // JPEG or PNG inside, or a method of its own
  }
  if (header.rle() && header.top_down) return std::nullopt;
  std::size_t palette_end = palette_at;
  if (header.bpp <= 8) {
    const std::size_t most = std::size_t{1} << header.bpp;
    const std::size_t count = colours_used != 0 ? std::min<std::size_t>(colours_used, most) : most;
    const std::size_t entry = core ? 3 : 4;
    header.palette.assign(count, kBlack);
    palette_end += count * entry;
    for (std::size_t i = 0; i < count && palette_at + (i + 1) * entry <= size + 14 - start; ++i) {
      const unsigned char* bgr = field(palette_at + i * entry);
      header.palette[i] = {bgr[2], bgr[1], bgr[0], 255};
    }
  }
  // A few writers leave the offset 0: the pixels then follow the palette, as in an icon.
  const std::size_t offset = icon ? 0 : Le32(file + 10);
  header.pixels_at = (offset >= 14 + std::size_t(info) ? offset : palette_end) + start - 14;
  if (header.pixels_at >= file_size) return std::nullopt;
  if (icon) header.mask_at = header.pixels_at + std::size_t(header.stride() * header.height);
  return header;
}

// A bitmap's bytes: all in memory, or its start in memory and the rest read from its file a
// window at a time as the rows are, in the order they are stored, so that a large file is never
// held whole.
class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size), m_held(size) {}
  Bytes(int fd, std::size_t size, const unsigned char* head, std::size_t head_size)
      : m_data(head), m_size(size), m_held(std::min(head_size, size)), m_fd(fd) {}

  // The start in memory, and the whole file's size.
  const unsigned char* head() const { return m_data; }
  std::size_t held() const { return m_held; }
  std::size_t size() const { return m_size; }

  // Up to count bytes at at, as far as the file has them: how many (0 past its end), and where,
  // until the next call. Throws std::bad_alloc when the window cannot be had.
  std::size_t Get(std::size_t at, std::size_t count, const unsigned char*& bytes) {
    if (at >= m_size) return 0;
    count = std::min(count, m_size - at);
    if (at + count <= m_held) {
      bytes = m_data + at;
      return count;
    }
    if (at < m_window_at || at + count > m_window_at + m_window_size) Fill(at, count);
    bytes = m_window.data() + (at - m_window_at);
    return at >= m_window_at + m_window_size ? 0
                                             : std::min(count, m_window_at + m_window_size - at);
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;

  // The window moved to at; a file that shrank meanwhile gives what is there.
  void Fill(std::size_t at, std::size_t count) {
    const std::size_t want = std::min(m_size - at, std::max(count, kWindow));
    m_window.resize(want);
    std::size_t got = 0;
    while (m_fd >= 0 && got < want) {
      const ssize_t read = pread(m_fd, m_window.data() + got, want - got, off_t(at + got));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += std::size_t(read);
    }
    m_window_at = at;
    m_window_size = got;
  }

  const unsigned char* m_data;
  std::size_t m_size, m_held;
  int m_fd = -1;
  std::vector<unsigned char> m_window;
  std::size_t m_window_at = 0, m_window_size = 0;
};

// One row of the file, width pixels, as RGBA; the pixels past the bytes it has are black.
void RowToRgba(const Header& header, const unsigned char* row, std::size_t bytes,
               unsigned char* rgba) {
  const long long width = header.width;
  const long long whole = std::min<long long>(width, (long long)(bytes * 8) / header.bpp);
  const auto put = [&rgba](long long x, const Rgba& colour) {
    std::copy(colour.begin(), colour.end(), rgba + x * 4);
  };
  const std::size_t colours = header.palette.size();
  switch (header.bpp) {
    case 1:
    case 4:
    case 8: {
      const int bpp = header.bpp, per_byte = 8 / bpp;
      const unsigned mask = (1u << bpp) - 1;
      for (long long x = 0; x < whole; ++x) {
        const unsigned shift = unsigned(8 - bpp * (1 + x % per_byte));
        const unsigned index = (row[x / per_byte] >> shift) & mask;
        put(x, index < colours ? header.palette[index] : kBlack);
      }
      break;
    }
    case 24:
      for (long long x = 0; x < whole; ++x, row += 3, rgba += 4) {
        rgba[0] = row[2], rgba[1] = row[1], rgba[2] = row[0], rgba[3] = 255;
      }
      rgba -= whole * 4;
      break;
    default: {
      const bool alpha = header.alpha.present();
      const int step = header.bpp / 8;
      for (long long x = 0; x < whole; ++x, row += step) {
        const std::uint32_t pixel = step == 2 ? Le16(row) : Le32(row);
        put(x, {header.red.Of(pixel), header.green.Of(pixel), header.blue.Of(pixel),
                alpha ? header.alpha.Of(pixel) : static_cast<unsigned char>(255)});
      }
    }
  }
  for (long long x = whole; x < width; ++x) put(x, kBlack);
}

// Run-length pixels, a row at a time in the order they are stored (bottom-up); pixels the runs
// skip, and rows after the data ends, are black.
class RunReader {
 public:
  RunReader(const Header& header, const unsigned char* data, std::size_t size)
      : m_header(header), m_data(data), m_size(size), m_at(header.pixels_at) {}

  // Whether every row from here on is black: the runs or the data have ended.
  bool Ended() const { return m_done && m_skip == 0; }

  // The next row, width pixels of RGBA.
  void Next(unsigned char* rgba) {
    const long long width = m_header.width;
    Fill(rgba, 0, width, kBlack);
    if (m_skip > 0) {  // a move went up past this row
      --m_skip;
      return;
    }
    const bool four = m_header.compression == kRle4;
    long long x = m_x;
    m_x = 0;
    while (!m_done && m_at + 1 < m_size) {
      const unsigned count = m_data[m_at], value = m_data[m_at + 1];
      m_at += 2;
      if (count > 0) {
        if (four) {
          for (unsigned i = 0; i < count && x < width; ++i, ++x) {
            Put(rgba, x, i % 2 ? value & 15 : value >> 4);
          }
        } else {
          Fill(rgba, x, std::min<long long>(width, x + count), Colour(value));
          x += count;
        }
      } else if (value == 0) {  // the row ends
        return;
      } else if (value == 1) {  // the picture ends
        break;
      } else if (value == 2) {  // a move right and up
        if (m_at + 1 >= m_size) break;
        const unsigned right = m_data[m_at], up = m_data[m_at + 1];
        m_at += 2;
        if (up > 0) {
          m_skip = up - 1;
          m_x = x + right;
          return;
        }
        x += right;
      } else {  // value pixels as they are, padded to an even count of bytes
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        for (unsigned i = 0; i < value; ++i, ++x) {
          const std::size_t byte = m_at + (four ? i / 2 : i);
          if (byte >= m_size) break;
          if (x < width)
            Put(rgba, x, four ? (i % 2 ? m_data[byte] & 15 : m_data[byte] >> 4) : m_data[byte]);
        }
        m_at += (bytes + 1) & ~std::size_t{1};
      }
    }
    m_done = true;
  }

 private:
  const Rgba& Colour(unsigned index) const {
    return index < m_header.palette.size() ? m_header.palette[index] : kBlack;
  }
  void Put(unsigned char* rgba, long long x, unsigned index) const {
    const Rgba& colour = Colour(index);
    std::copy(colour.begin(), colour.end(), rgba + x * 4);
  }
  // By doubling copies: a black row or a long run costs a few calls, not one step a pixel.
  static void Fill(unsigned char* rgba, long long from, long long to, const Rgba& colour) {
    if (from >= to) return;
    unsigned char* start = rgba + from * 4;
    const std::size_t bytes = std::size_t(to - from) * 4;
    std::memcpy(start, colour.data(), 4);
    for (std::size_t done = 4; done < bytes; done *= 2) {
      std::memcpy(start + done, start, std::min(done, bytes - done));
    }
  }

  const Header& m_header;
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_at;
  long long m_x = 0;    // where the next row starts, after a move
  unsigned m_skip = 0;  // rows a move passed over, still to come
  bool m_done = false;  // past the end of the picture or of the data
};

// An icon's mask, a bit a pixel and rows as its pixels': set bits are transparent. Icons of 32
// bits carry alpha of their own (unless it is 0 throughout), and a mask cut short leaves the
// rest opaque.
void ApplyMask(const Header& header, Bytes& bytes, long long row, unsigned char* rgba) {
  if (header.alpha.present()) return;
  const long long stride = (header.width + 31) / 32 * 4;
  const unsigned long long at = header.mask_at + (unsigned long long)(row * stride);
  if (at >= bytes.size()) return;
  const unsigned char* mask = nullptr;
  const std::size_t got = bytes.Get(std::size_t(at), std::size_t(stride), mask);
  const long long width = std::min<long long>(header.width, (long long)got * 8);
  for (long long x = 0; x < width; ++x) {
    if (mask[std::size_t(x / 8)] >> (7 - x % 8) & 1) rgba[x * 4 + 3] = 0;
  }
}

// Whether any stored pixel has a bit of the alpha mask set. Writers that fill the alpha of a
// bitmap's masks with 0 throughout mean no alpha at all: a picture that shows nothing is never
// what was meant.
bool AnyAlpha(const Header& header, Bytes& bytes) {
  const long long stride = header.stride();
  const int step = header.bpp / 8;
  for (long long row = 0; row < header.height; ++row) {
    const unsigned long long at = header.pixels_at + (unsigned long long)(row * stride);
    const unsigned char* pixels = nullptr;
    const std::size_t got =
        at < bytes.size() ? bytes.Get(std::size_t(at), std::size_t(stride), pixels) : 0;
    if (got == 0) break;
    const long long count = std::min<long long>(header.width, (long long)got / step);
    for (long long x = 0; x < count; ++x) {
      const unsigned char* pixel = pixels + x * step;
      if (header.alpha.Of(step == 2 ? Le16(pixel) : Le32(pixel)) != 0) return true;
    }
  }
  return false;
}

}  // namespace

bool IsBmp(const unsigned char* data, std::size_t size) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t info = Le32(data + 14);
  return KnownInfo(info) && size >= 14 + std::size_t(info < 40 ? info : 40);
}

std::optional<IconEntry> FindIcon(const unsigned char* data, std::size_t size) {
  if (size < 22 || Le16(data) != 0 || (Le16(data + 2) != 1 && Le16(data + 2) != 2)) {
    return std::nullopt;
  }
  const std::size_t count = Le16(data + 4);
  if (count == 0 || count > kMaxIcons || size < 6 + 16 * count) return std::nullopt;
  std::optional<IconEntry> best;
  unsigned long long best_rank = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = data + 6 + 16 * i;
    const std::size_t at = Le32(entry + 12);
    if (at < 6 + 16 * count || at >= size) continue;
    const std::size_t bytes = std::min<std::size_t>(Le32(entry + 8), size - at);
    const bool png = bytes >= 8 && std::memcmp(data + at, "\x89PNG\r\n\x1a\n", 8) == 0;
    if (!png && (bytes < 16 || !KnownInfo(Le32(data + at)))) continue;
    // The largest, and of those the deepest colour (0 in the directory is 256 pixels).
    const unsigned long long width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    const unsigned long long rank = (width * height) << 8 | std::min(Le16(entry + 6), 255u);
    if (!best || rank > best_rank) best = IconEntry{at, bytes, png}, best_rank = rank;
  }
  return best;
}

namespace {

Status Decode(Bytes& bytes, Header& header, int box_width, int box_height, bool native,
              unsigned long long max_bytes, VipsPicture& picture, const PixelAllocator& allocate) {
  const long long width = header.width, height = header.height;
  if (width > INT32_MAX || height > INT32_MAX) return Status::kTooLarge;
  const double scale = CoverScale(int(width), int(height), box_width, box_height);
  // Rounded up, as libvips' decodes are, so that the picture covers the box.
  const auto reduced = [scale](long long side) {
    return std::clamp<long long>((long long)std::ceil(double(side) * scale), 1, side);
  };
  const long long out_width = reduced(width), out_height = reduced(height);
  const bool shrink = out_width < width || out_height < height;
  // A row as RGBA and the shrinking's sums: what decoding costs beside the picture itself.
  const unsigned long long working =
      width * 4ull + (shrink ? RowResampler::MemoryFor(int(width)) : 0);
  const unsigned long long out_bytes = out_width * out_height * 4ull;
  const unsigned long long full_bytes = (unsigned long long)width * height * 4;
  const unsigned long long stored = (unsigned long long)header.stride() * height;
  const bool all_rows = !header.rle() && header.pixels_at + stored <= bytes.size();
  // A claim the file does not back up is judged at full size; rows that are all there may be
  // read through to a picture that keeps within the limit.
  if (out_bytes + working > max_bytes || (full_bytes > max_bytes && !all_rows)) {
    return Status::kTooLarge;
  }
  try {
    if (header.alpha.present() && !AnyAlpha(header, bytes)) header.alpha.Set(0);
    const bool premultiply = shrink && (header.alpha.present() || header.mask_at != 0);
    std::optional<RunReader> runs;
    // Runs are read from memory: a file is held whole when it is compressed.
    if (header.rle()) runs.emplace(header, bytes.head(), bytes.held());
    std::vector<unsigned char> rgba(shrink ? std::size_t(width) * 4 : 0);
    std::optional<RowResampler> resampler;
    if (shrink) resampler.emplace(int(width), int(height), int(out_width), int(out_height));
    PixelBuffer pixels = allocate(int(out_width), int(out_height));
    if (!pixels) return Status::kOutOfMemory;
    // Rows are read in the order they are stored, and a bottom-up picture is shrunk bottom-up:
    // the areas each output row covers are the same either way.
    const bool bottom_up = !header.top_down;
    const long long stride = header.stride();
    int emitted = 0;
    const auto out_row = [&](int y) { return pixels.row(bottom_up ? int(out_height) - 1 - y : y); };
    for (long long i = 0; i < height; ++i) {
      unsigned char* to = shrink ? rgba.data() : pixels.row(int(bottom_up ? height - 1 - i : i));
      // Past the end of the file's pixels every row is black, and its mask's too: the rest is
      // written at once, so that a small file claiming millions of rows costs no more than its
      // picture.
      if (runs ? runs->Ended()
               : header.pixels_at + (unsigned long long)i * stride >= bytes.size()) {
        RowToRgba(header, nullptr, 0, to);
        if (shrink) {
          resampler->PushRest(to, out_row);
        } else {
          for (long long rest = i + 1; rest < height; ++rest) {
            std::memcpy(out_row(int(rest)), to, std::size_t(width) * 4);
          }
        }
        break;
      }
      if (runs) {
        runs->Next(to);
      } else {
        const unsigned long long at = header.pixels_at + (unsigned long long)i * stride;
        const unsigned char* row = bytes.head();
        const std::size_t got =
            at < bytes.size() ? bytes.Get(std::size_t(at), std::size_t(stride), row) : 0;
        RowToRgba(header, row, got, to);
      }
      if (header.mask_at != 0) ApplyMask(header, bytes, i, to);
      if (premultiply) Premultiply(to, width);
      if (shrink && resampler->Push(rgba.data(), out_row(emitted))) ++emitted;
    }
    if (premultiply) Unpremultiply(pixels);
    picture.has_alpha = header.alpha.present() || header.mask_at != 0;
    if (native) ToNativeWords(pixels, picture.has_alpha);
    picture.pixels = std::move(pixels);
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
  picture.natural_width = int(width);
  picture.natural_height = int(height);
  return Status::kOk;
}

}  // namespace

Status DecodeBmp(const unsigned char* data, std::size_t size, int box_width, int box_height,
                 bool native, unsigned long long max_bytes, VipsPicture& picture,
                 const PixelAllocator& allocate, bool icon) {
  std::optional<Header> header = ReadHeader(data, size, icon, size);
  if (!header) return Status::kDecodeFailed;
  Bytes bytes(data, size);
  return Decode(bytes, *header, box_width, box_height, native, max_bytes, picture, allocate);
}

Status DecodeBmpFile(int fd, std::size_t size, const unsigned char* head, std::size_t head_size,
                     int box_width, int box_height, bool native, unsigned long long max_bytes,
                     VipsPicture& picture, const PixelAllocator& allocate) {
  std::optional<Header> header = ReadHeader(head, std::min(head_size, size), false, size);
  if (!header) return Status::kDecodeFailed;
  if (header->rle()) {
    const std::optional<FileBytes> whole = ReadWhole(fd, size);
    if (!whole) return Status::kUnreadable;
    Bytes bytes(whole->data.get(), whole->size);
    return Decode(bytes, *header, box_width, box_height, native, max_bytes, picture, allocate);
  }
  Bytes bytes(fd, size, head, head_size);
  return Decode(bytes, *header, box_width, box_height, native, max_bytes, picture, allocate);
}

}  // namespace gflax
