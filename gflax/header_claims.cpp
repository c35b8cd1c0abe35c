#include "gflax/header_claims.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace gflax {
namespace {

// The file's bytes with reads that stay within them: a read past the end gives 0.
class Span {
 public:
  Span(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
  std::size_t size() const { return m_size; }
  bool Has(std::size_t at, std::size_t count) const { return at <= m_size && count <= m_size - at; }
  unsigned Byte(std::size_t at) const { return Has(at, 1) ? m_data[at] : 0; }
  std::uint32_t Le16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  std::uint32_t Le24(std::size_t at) const { return Le16(at) | Byte(at + 2) << 16; }
  std::uint32_t Le32(std::size_t at) const { return Le24(at) | std::uint32_t(Byte(at + 3)) << 24; }
  std::uint32_t Be16(std::size_t at) const { return Byte(at) << 8 | Byte(at + 1); }
  std::uint32_t Be32(std::size_t at) const { return Be16(at) << 16 | Be16(at + 2); }
  std::uint64_t Be64(std::size_t at) const { return std::uint64_t(Be32(at)) << 32 | Be32(at + 4); }
  bool Is(std::size_t at, std::string_view text) const {
    return Has(at, text.size()) && std::memcmp(m_data + at, text.data(), text.size()) == 0;
  }
  std::string_view Text(std::size_t at, std::size_t count) const {
    if (!Has(at, count)) return {};
    return {reinterpret_cast<const char*>(m_data + at), count};
  }
  Span Sub(std::size_t at, std::size_t count) const {
    if (!Has(at, 0)) return Span(m_data, 0);
    return Span(m_data + at, std::min(count, m_size - at));
  }
  // These bytes from where inner, a part of them, starts, to their end.
  Span From(const Span& inner) const {
    if (inner.m_data < m_data || inner.m_data > m_data + m_size) return Span(m_data, 0);
    return Sub(std::size_t(inner.m_data - m_data), m_size);
  }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

struct Limit {
  unsigned long long max_bytes;
  bool Over(unsigned long long width, unsigned long long height) const {
    // Sides are at most 2^32 here, so the product of the three cannot wrap.
    if (width == 0 || height == 0) return false;
    return width > (max_bytes / 4) / height;
  }
};

std::size_t SkipSubBlocks(const Span& gif, std::size_t at) {
  while (gif.Has(at, 1)) {
    const unsigned count = gif.Byte(at++);
    if (count == 0) break;
    at += count;
  }
  return at;
}

// The screen, every frame, and the area the frames span, which is what the decoder allocates
// when the screen is implausible.
bool Gif(const Span& gif, const Limit& limit) {
  if (limit.Over(gif.Le16(6), gif.Le16(8))) return true;
  std::size_t at = 13;
  if (gif.Byte(10) & 0x80) at += 3u << ((gif.Byte(10) & 7) + 1);
  unsigned long long right = 0, bottom = 0;
  while (gif.Has(at, 1)) {
    const unsigned kind = gif.Byte(at);
    if (kind == 0x21) {
      at = SkipSubBlocks(gif, at + 2);
    } else if (kind == 0x2C && gif.Has(at, 10)) {
      const unsigned long long width = gif.Le16(at + 5), height = gif.Le16(at + 7);
      right = std::max(right, gif.Le16(at + 1) + width);
      bottom = std::max(bottom, gif.Le16(at + 3) + height);
      if (limit.Over(width, height) || limit.Over(right, bottom)) return true;
      const unsigned flags = gif.Byte(at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at = SkipSubBlocks(gif, at + 1);  // after the LZW code size
    } else {
      break;  // the trailer, or damage: the decoder stops there too
    }
  }
  return false;
}

// Animated pictures are composed on a canvas of full size, and a lossless bitstream decodes
// into a buffer of its full size, whatever the scale asked for.
bool Webp(const Span& riff, const Limit& limit) {
  std::size_t at = 12;
  while (riff.Has(at, 8)) {
    const std::size_t size = riff.Le32(at + 4);
    const Span chunk = riff.Sub(at + 8, size);
    if (riff.Is(at, "VP8X") && (chunk.Byte(0) & 0x02) &&
        limit.Over(chunk.Le24(4) + 1ull, chunk.Le24(7) + 1ull)) {
      return true;
    }
    if (riff.Is(at, "ANMF") && limit.Over(chunk.Le24(6) + 1ull, chunk.Le24(9) + 1ull)) return true;
    if (riff.Is(at, "VP8L") && chunk.Byte(0) == 0x2F) {
      const std::uint32_t bits = chunk.Le32(1);
      if (limit.Over((bits & 0x3FFF) + 1ull, ((bits >> 14) & 0x3FFF) + 1ull)) return true;
    }
    if (size > riff.size()) break;
    at += 8 + size + (size & 1);
  }
  return false;
}

// The first directory, the page that is decoded; classic and BigTIFF, either byte order.
bool Tiff(const Span& tiff, const Limit& limit) {
  const bool little = tiff.Is(0, "II");
  const auto u16 = [&](std::size_t at) -> std::uint64_t {
    return little ? tiff.Le16(at) : tiff.Be16(at);
  };
  const auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? tiff.Le32(at) : tiff.Be32(at);
  };
  const auto u64 = [&](std::size_t at) -> std::uint64_t {
    return little ? (u32(at) | u32(at + 4) << 32) : tiff.Be64(at);
  };
  const bool big = u16(2) == 43;
  const std::uint64_t ifd = big ? u64(8) : u32(4);
  if (ifd >= tiff.size()) return false;
  const std::uint64_t entries = big ? u64(ifd) : u16(ifd);
  const std::size_t first = std::size_t(ifd) + (big ? 8 : 2), step = big ? 20 : 12;
  std::uint64_t width = 0, height = 0;
  for (std::uint64_t i = 0; i < entries && tiff.Has(first + i * step, step); ++i) {
    const std::size_t entry = first + std::size_t(i) * step;
    const std::uint64_t tag = u16(entry), type = u16(entry + 2);
    const std::size_t value = entry + (big ? 12 : 8);
    const std::uint64_t number = type == 3 ? u16(value) : type == 4 ? u32(value) : 0;
    if (tag == 256) width = number;
    if (tag == 257) height = number;
  }
  return limit.Over(width, height);
}

// Calls each(type, body) for the boxes one after another in span.
template <typename Each>
void Boxes(const Span& span, Each each) {
  std::size_t at = 0;
  while (span.Has(at, 8)) {
    std::uint64_t size = span.Be32(at);
    std::size_t header = 8;
    if (size == 1) {
      size = span.Be64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = span.size() - at;
    }
    if (size < header || size > span.size() - at) size = span.size() - at;
    if (size < header) break;
    each(span.Text(at + 4, 4), span.Sub(at + header, std::size_t(size) - header));
    at += std::size_t(size);
  }
}

// Calls each(type, body) for every property box of the file's items (meta, iprp, ipco).
template <typename Each>
void HeifProperties(const Span& file, Each each) {
  Boxes(file, [&](std::string_view type, const Span& meta) {
    if (type != "meta") return;
    Boxes(meta.Sub(4, meta.size()), [&](std::string_view type, const Span& iprp) {
      if (type != "iprp") return;
      Boxes(iprp, [&](std::string_view type, const Span& ipco) {
        if (type == "ipco") Boxes(ipco, each);
      });
    });
  });
}

// Reads an unsigned number of size bytes (0, 4 or 8) at *at, and moves past it.
std::uint64_t Field(const Span& span, std::size_t& at, unsigned size) {
  const std::uint64_t value = size == 8 ? span.Be64(at) : size == 4 ? span.Be32(at) : 0;
  at += size;
  return value;
}

// Where the first extent of each item's data starts (iloc), as an offset into the file (method 0)
// or into the meta box's idat (method 1); each(item, method, offset).
template <typename Each>
void ItemLocations(const Span& iloc, Each each) {
  const unsigned version = iloc.Byte(0);
  const unsigned offset_size = iloc.Byte(4) >> 4, length_size = iloc.Byte(4) & 15;
  const unsigned base_size = iloc.Byte(5) >> 4;
  const unsigned index_size = version == 0 ? 0 : iloc.Byte(5) & 15;
  std::size_t at = 6;
  const std::uint64_t items = version < 2 ? iloc.Be16(at) : iloc.Be32(at);
  at += version < 2 ? 2 : 4;
  for (std::uint64_t i = 0; i < items && iloc.Has(at, 1); ++i) {
    const std::uint64_t item = version < 2 ? iloc.Be16(at) : iloc.Be32(at);
    at += version < 2 ? 2 : 4;
    const unsigned method = version == 0 ? 0 : iloc.Be16(at) & 15;
    at += (version == 0 ? 0 : 2) + 2;  // the method, then the data reference
    const std::uint64_t base = Field(iloc, at, base_size);
    const unsigned extents = iloc.Be16(at);
    at += 2;
    for (unsigned e = 0; e < extents && iloc.Has(at, 1); ++e) {
      Field(iloc, at, index_size);
      const std::uint64_t offset = Field(iloc, at, offset_size);
      Field(iloc, at, length_size);
      if (e == 0) each(item, method, base + offset);
    }
  }
}

// A grid's canvas, which its data gives beside the size property and libheif allocates whole:
// version, flags (bit 0: 32-bit sides), rows and columns less one, width, height.
bool GridOver(const Span& grid, const Limit& limit) {
  const bool wide = grid.Byte(1) & 1;
  const std::uint64_t width = wide ? grid.Be32(4) : grid.Be16(4);
  const std::uint64_t height = wide ? grid.Be32(8) : grid.Be16(6);
  return limit.Over(width, height);
}

// Every image's size property (ispe), the primary's among them, and every grid's canvas.
bool Heif(const Span& file, const Limit& limit) {
  bool over = false;
  HeifProperties(file, [&](std::string_view type, const Span& ispe) {
    if (type == "ispe" && limit.Over(ispe.Be32(4), ispe.Be32(8))) over = true;
  });
  Boxes(file, [&](std::string_view type, const Span& meta) {
    if (type != "meta") return;
    std::vector<std::uint64_t> grids;
    Span iloc(nullptr, 0), idat(nullptr, 0);
    Boxes(meta.Sub(4, meta.size()), [&](std::string_view type, const Span& box) {
      if (type == "iloc") iloc = box;
      if (type == "idat") idat = box;
      if (type != "iinf") return;
      const std::size_t entries = box.Byte(0) == 0 ? 6 : 8;  // after the entry count
      Boxes(box.Sub(entries, box.size()), [&](std::string_view type, const Span& infe) {
        // Versions 2 and 3: an item number of 16 or 32 bits, its protection, then its type.
        const unsigned version = infe.Byte(0);
        if (type != "infe" || version < 2) return;
        const std::size_t kind = version == 2 ? 8 : 10;
        if (infe.Is(kind, "grid")) grids.push_back(version == 2 ? infe.Be16(4) : infe.Be32(4));
      });
    });
    // libheif reads an item in idat up to the file's end, not the box's, so its canvas may lie
    // beyond the box.
    const Span from_idat = file.From(idat);
    ItemLocations(iloc, [&](std::uint64_t item, unsigned method, std::uint64_t offset) {
      if (std::find(grids.begin(), grids.end(), item) == grids.end()) return;
      const Span& in = method == 1 ? from_idat : file;
      if (method <= 1 && offset < in.size() && GridOver(in.Sub(std::size_t(offset), 12), limit))
        over = true;
    });
  });
  return over;
}

// JPEG XL's bits come least significant first.
class Bits {
 public:
  explicit Bits(Span span) : m_span(span) {}
  std::uint32_t Read(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++m_at) {
      value |= std::uint32_t((m_span.Byte(m_at / 8) >> (m_at % 8)) & 1) << i;
    }
    return value;
  }
  // A side: one of four ranges, by two bits of selector.
  std::uint64_t Side() {
    static constexpr int kBits[] = {9, 13, 18, 30};
    return Read(kBits[Read(2)]) + 1ull;
  }

 private:
  Span m_span;
  std::size_t m_at = 0;
};

// The size header right after the codestream's signature.
bool JxlCodestream(const Span& stream, const Limit& limit) {
  Bits bits(stream.Sub(2, 16));
  const bool small = bits.Read(1) != 0;
  const std::uint64_t height = small ? 8 * (bits.Read(5) + 1ull) : bits.Side();
  static constexpr unsigned kRatio[8][2] = {{0, 0}, {1, 1},  {12, 10}, {4, 3},
                                            {3, 2}, {16, 9}, {5, 4},   {2, 1}};
  const unsigned ratio = bits.Read(3);
  std::uint64_t width = 0;
  if (ratio != 0) {
    width = height * kRatio[ratio][0] / kRatio[ratio][1];
  } else {
    width = small ? 8 * (bits.Read(5) + 1ull) : bits.Side();
  }
  return limit.Over(width, height);
}

bool Jxl(const Span& file, const Limit& limit) {
  if (file.Is(0, "\xff\x0a")) return JxlCodestream(file, limit);
  // In the container, the codestream is whole in jxlc or begins the first jxlp, after its index.
  bool over = false, seen = false;
  Boxes(file, [&](std::string_view type, const Span& box) {
    if (seen) return;
    if (type == "jxlc") seen = true, over = JxlCodestream(box, limit);
    if (type == "jxlp") seen = true, over = JxlCodestream(box.Sub(4, box.size()), limit);
  });
  return over;
}

}  // namespace

bool ClaimsTooMuch(const unsigned char* data, std::size_t size, unsigned long long max_bytes) {
  const Span file(data, size);
  const Limit limit{max_bytes};
  if (file.Is(0, "GIF87a") || file.Is(0, "GIF89a")) return Gif(file, limit);
  if (file.Is(0, "\x89PNG\r\n\x1a\n") && file.Is(12, "IHDR")) {
    return limit.Over(file.Be32(16), file.Be32(20));
  }
  if (file.Is(0, "RIFF") && file.Is(8, "WEBP")) return Webp(file, limit);
  if (file.Is(0, std::string_view("II*\0", 4)) || file.Is(0, std::string_view("MM\0*", 4)) ||
      file.Is(0, std::string_view("II+\0", 4)) || file.Is(0, std::string_view("MM\0+", 4))) {
    return Tiff(file, limit);
  }
  if (file.Is(4, "ftyp")) return Heif(file, limit);
  if (file.Is(0, "\xff\x0a") ||
      file.Is(0, std::string_view("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12))) {
    return Jxl(file, limit);
  }
  return false;
}

bool HeifMayTransform(const unsigned char* data, std::size_t size) {
  const Span file(data, size);
  bool found = false, any = false;
  HeifProperties(file, [&](std::string_view type, const Span&) {
    any = true;
    if (type == "irot" || type == "imir" || type == "clap") found = true;
  });
  return found || !any;
}

}  // namespace gflax
