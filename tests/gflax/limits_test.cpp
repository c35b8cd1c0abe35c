// The size a header claims is judged before any decoder sees the file; the decode is run here
// in the test's own process, as the helper runs it, so that what it allocates can be counted.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gflax/header_claims.h"
#include "gflax/helper_decode.h"
#include "gflax/status.h"
#include "gflax/vips_runtime.h"
#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using gflax::Status;

std::string Le16(unsigned value) { return {char(value & 0xFF), char(value >> 8 & 0xFF)}; }
std::string Le24(unsigned value) { return Le16(value) + char(value >> 16 & 0xFF); }
std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

struct Frame {
  unsigned left, top, width, height;
};

// A GIF with a two-colour table and these frames, each with a few codes of data.
std::string Gif(unsigned screen_width, unsigned screen_height, const std::vector<Frame>& frames) {
  std::string gif = "GIF89a" + Le16(screen_width) + Le16(screen_height) + "\x80" +
                    std::string("\0\0", 2) + std::string("\0\0\0\xff\xff\xff", 6);
  for (const Frame& frame : frames) {
    gif += std::string("\x21\xf9\x04\0\0\0\0\0", 8);  // a graphic control extension
    gif += "\x2c" + Le16(frame.left) + Le16(frame.top) + Le16(frame.width) + Le16(frame.height);
    gif += std::string("\0\x02\x02\x4c\x01\0", 6);
  }
  return gif + "\x3b";
}

// The file found by fuzzing: 43 bytes, under a name the component reads.
std::string ScreenBomb() { return Gif(65535, 65535, {{0, 0, 511, 65291}}); }

std::string Chunk(const std::string& type, const std::string& body) {
  return type + Le32(std::uint32_t(body.size())) + body + (body.size() % 2 ? "\0" : "");
}
std::string Riff(const std::string& chunks) {
  return "RIFF" + Le32(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}
std::string Vp8x(bool animated, unsigned width, unsigned height) {
  return Chunk("VP8X", std::string(1, animated ? '\x02' : '\0') + std::string(3, '\0') +
                           Le24(width - 1) + Le24(height - 1));
}
std::string Vp8l(unsigned width, unsigned height) {
  return Chunk("VP8L", "\x2f" + Le32((width - 1) | (height - 1) << 14) + std::string(8, '\0'));
}
// A lossy key frame's header: start code, then the sizes.
std::string Vp8(unsigned width, unsigned height) {
  return Chunk("VP8 ", std::string("\x50\x01\0\x9d\x01\x2a", 6) + Le16(width) + Le16(height));
}
std::string Anmf(unsigned width, unsigned height) {
  return Chunk("ANMF", Le24(0) + Le24(0) + Le24(width - 1) + Le24(height - 1) + Le24(100) + '\0' +
                           Vp8l(16, 16));
}

std::string Png(std::uint32_t width, std::uint32_t height) { return PngClaiming(width, height); }

// One directory with the width and length (as LONGs, or SHORTs that fit).
std::string Tiff(std::uint32_t width, std::uint32_t height, bool big_endian) {
  const auto u16 = [&](unsigned v) {
    return big_endian ? std::string{char(v >> 8), char(v & 0xFF)} : Le16(v);
  };
  const auto u32 = [&](std::uint32_t v) { return big_endian ? Be32(v) : Le32(v); };
  std::string tiff = (big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4)) + u32(8);
  tiff += u16(3);
  tiff += u16(256) + u16(4) + u32(1) + u32(width);
  tiff += u16(257) + u16(3) + u32(1) + u16(height > 0xFFFF ? 0xFFFF : height) + u16(0);
  tiff += u16(258) + u16(3) + u32(1) + u16(8) + u16(0);
  return tiff + u32(0);
}

std::string BigTiff(std::uint32_t width, std::uint32_t height) {
  const auto u64 = [](std::uint64_t v) { return Le32(std::uint32_t(v)) + Le32(v >> 32); };
  std::string tiff = std::string("II+\0", 4) + Le16(8) + Le16(0) + u64(16);
  tiff += u64(2);
  tiff += Le16(256) + Le16(4) + u64(1) + u64(width);
  tiff += Le16(257) + Le16(4) + u64(1) + u64(height);
  return tiff + u64(0);
}

// ftyp, then meta holding the size properties of its images.
std::string Heif(const std::string& brand, std::vector<std::pair<unsigned, unsigned>> sizes) {
  std::string properties;
  for (const auto& [width, height] : sizes) {
    properties += Box("ispe", std::string(4, '\0') + Be32(width) + Be32(height));
  }
  const std::string meta = std::string(4, '\0') + Box("hdlr", std::string(24, '\0')) +
                           Box("iprp", Box("ipco", properties));
  return Box("ftyp", brand + Be32(0) + "mif1" + brand) + Box("meta", meta);
}

// Where a grid item's data lies: in idat, in the file after the meta box, or begun in an idat at
// the file's end and running past it, which libheif reads on into the file's last bytes.
enum class GridData { kIdat, kFile, kPastIdat };

// A HEIC whose grid item's data claims a canvas of its own beside a small size property, as
// libheif reads it.
std::string HeifGrid(unsigned width, unsigned height, GridData where) {
  const std::string grid = std::string(2, '\0') + std::string(2, '\0') + Be16(width) + Be16(height);
  const std::string infe = Box("infe", std::string{2, 0, 0, 0} + Be16(1) + Be16(0) + "grid");
  const std::string ftyp = Box("ftyp", std::string("heic") + Be32(0) + "mif1heic");
  const bool in_idat = where != GridData::kFile;
  // iloc version 1, 4-byte offsets and lengths, no base offset: one item, one extent.
  const auto iloc = [&](unsigned offset) {
    return Box("iloc", std::string{1, 0, 0, 0, 0x44, 0} + Be16(1) + Be16(1) +
                           Be16(in_idat ? 1 : 0) + Be16(0) + Be16(1) + Be32(offset) +
                           Be32(unsigned(grid.size())));
  };
  const std::string properties =
      Box("iprp", Box("ipco", Box("ispe", std::string(4, '\0') + Be32(64) + Be32(64))));
  const std::string idat = where == GridData::kPastIdat ? grid.substr(0, 4) : grid;
  const auto meta = [&](unsigned offset) {
    return Box("meta", std::string(4, '\0') + Box("iinf", std::string(4, '\0') + Be16(1) + infe) +
                           iloc(offset) + properties + (in_idat ? Box("idat", idat) : ""));
  };
  if (where == GridData::kIdat) return ftyp + meta(0);
  if (where == GridData::kPastIdat) return ftyp + meta(0) + grid.substr(4);
  const unsigned after = unsigned(ftyp.size() + meta(0).size() + 8);  // past the mdat header
  return ftyp + meta(after) + Box("mdat", grid);
}

// JPEG XL's size header, its bits least significant first.
class BitWriter {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++m_bits) {
      if (m_bits % 8 == 0) m_bytes.push_back('\0');
      if (value >> i & 1) m_bytes.back() = char(m_bytes.back() | 1 << (m_bits % 8));
    }
  }
  std::string bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  int m_bits = 0;
};

std::string JxlCodestream(std::uint32_t width, std::uint32_t height) {
  BitWriter bits;
  bits.Put(0, 1);  // not a multiple of 8
  bits.Put(3, 2);  // 30 bits of height follow
  bits.Put(height - 1, 30);
  bits.Put(0, 3);  // no ratio: the width follows
  bits.Put(3, 2);
  bits.Put(width - 1, 30);
  return "\xff\x0a" + bits.bytes() + std::string(8, '\0');
}

std::string JxlContainer(std::uint32_t width, std::uint32_t height) {
  return std::string("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12) +
         Box("ftyp", "jxl " + Be32(0) + "jxl ") + Box("jxlc", JxlCodestream(width, height));
}

std::string Svg(unsigned width, unsigned height) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
         std::to_string(height) + "'><rect width='10' height='10'/></svg>";
}

std::string Bmp(std::uint32_t width, std::uint32_t height) {
  return "BM" + Le32(14 + 40 + 64) + Le32(0) + Le32(54) + Le32(40) + Le32(width) + Le32(height) +
         Le16(1) + Le16(24) + std::string(24, '\0') + std::string(64, '\x40');
}

// Counts the pixel buffers a decode asks for.
struct CountingAllocator {
  int calls = 0;
  gflax::PixelAllocator Get() {
    return [this](int width, int height) {
      ++calls;
      return gflax::PixelBuffer::Allocate(width, height);
    };
  }
};

Status DecodeInProcess(const std::string& bytes, int box, CountingAllocator& counted) {
  if (!gflax::StartVips()) throw std::runtime_error("libvips did not start");
  gflax::VipsPicture picture;
  return gflax::DecodeOther(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), box,
                            box, false, picture, counted.Get());
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Believed, it cost over a second of decoding and 133 MB of pixels (libnsgif takes the frame's
// extent for an implausible screen); judged by its screen it is refused before any decoder runs.
TEST(GflaxLimits, GifWhoseScreenClaimsTooMuchIsRefusedBeforeAnyPixel) {
  const std::string bomb = ScreenBomb();
  ASSERT_EQ(bomb.size(), 43u);
  TempDir dir;
  const std::string path = dir.path("b.png");
  WriteBytes(path, bomb);
  Component component;
  component.Box(1050, 1050);
  EXPECT_EQ(component.Load(path), GFLAX_TOO_LARGE);

  CountingAllocator small, refused;
  ASSERT_EQ(DecodeInProcess(Gif(64, 64, {{0, 0, 64, 64}}), 1050, small), Status::kOk);
  EXPECT_EQ(small.calls, 1) << "the allocator is what a decode writes its pixels through";
  const long before = PeakKilobytes();
  EXPECT_EQ(DecodeInProcess(bomb, 1050, refused), Status::kTooLarge);
  EXPECT_EQ(refused.calls, 0);
  EXPECT_LT(PeakKilobytes() - before, 16L << 10) << "kilobytes more at the peak";
}

struct ClaimCase {
  const char* name;
  std::string bytes;
  bool too_large;
};

// Each format's claim past 256 MB as RGBA, and one just within it (or one that decodes reduced),
// which must not be refused.
TEST(GflaxLimits, HeaderClaimsPerFormat) {
  const ClaimCase cases[] = {
      {"gif screen", Gif(65535, 65535, {{0, 0, 16, 16}}), true},
      {"gif frame", Gif(16, 16, {{0, 0, 16, 16}, {0, 0, 65535, 65535}}), true},
      {"gif frames spanning", Gif(0, 0, {{0, 0, 60000, 1}, {0, 59999, 1, 1}}), true},
      {"gif frame placed far", Gif(0, 0, {{60000, 60000, 2, 2}}), true},
      {"gif within", Gif(8000, 8000, {{0, 0, 8000, 8000}}), false},
      {"png", Png(65535, 65535), true},
      {"png within", Png(8000, 8000), false},
      {"webp animation canvas", Riff(Vp8x(true, 16384, 16384) + Anmf(16, 16)), true},
      {"webp animation frame", Riff(Vp8x(true, 16, 16) + Anmf(16384, 16384)), true},
      {"webp lossless", Riff(Vp8l(16384, 16384)), true},
      {"webp lossless within", Riff(Vp8l(8000, 8000)), false},
      {"webp lossy, decoded reduced", Riff(Vp8x(false, 16384, 16384) + Vp8(16383, 16383)), false},
      {"tiff", Tiff(100000, 65535, false), true},
      {"tiff big-endian", Tiff(100000, 65535, true), true},
      {"tiff within", Tiff(8000, 8000, false), false},
      {"bigtiff", BigTiff(100000, 100000), true},
      {"heic", Heif("heic", {{512, 512}, {40000, 30000}}), true},
      {"avif", Heif("avif", {{40000, 30000}}), true},
      {"heic within", Heif("heic", {{8000, 8000}, {256, 256}}), false},
      {"heic grid canvas", HeifGrid(12288, 10240, GridData::kIdat), true},
      {"heic grid canvas in the file", HeifGrid(12288, 10240, GridData::kFile), true},
      {"heic grid canvas past its idat", HeifGrid(12288, 10240, GridData::kPastIdat), true},
      {"heic grid within", HeifGrid(8000, 8000, GridData::kIdat), false},
      {"jxl", JxlCodestream(100000, 100000), true},
      {"jxl container", JxlContainer(100000, 100000), true},
      {"jxl within", JxlCodestream(8000, 8000), false},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gflax::ClaimsTooMuch(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size(), gflax::kMaxDecodedBytes),
              c.too_large);
    if (!c.too_large) continue;
    CountingAllocator counted;
    EXPECT_EQ(DecodeInProcess(c.bytes, 1050, counted), Status::kTooLarge);
    EXPECT_EQ(counted.calls, 0);
  }
}

// Formats judged by libvips' header or by their own decoder refuse before any pixel as well.
TEST(GflaxLimits, DrawingsAndBitmapsClaimingTooMuchAreRefusedBeforeAnyPixel) {
  const ClaimCase cases[] = {
      {"svg at full size", Svg(100000, 100000), true},
      {"bmp", Bmp(16, 0x7FFFFFFF), true},
      {"bmp top-down", Bmp(100000, std::uint32_t(-100000)), true},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    CountingAllocator counted;
    EXPECT_EQ(DecodeInProcess(c.bytes, 0, counted), Status::kTooLarge);
    EXPECT_EQ(counted.calls, 0);
  }
  // The drawing is drawn at the size of a box, so its size claims nothing then.
  CountingAllocator drawn;
  EXPECT_EQ(DecodeInProcess(Svg(100000, 100000), 100, drawn), Status::kOk);
  EXPECT_EQ(drawn.calls, 1);
}

// The sizes are read from files as libvips writes them: a limit one byte below a real picture's
// pixels refuses it, and one at them lets it through. (HEVC codes whole blocks of 64, and the
// HEIF then holds the coded size too, which the decoder allocates: so sides of 64.)
TEST(GflaxLimits, FindsTheSizeInRealFiles) {
  TempDir dir;
  for (const char* suffix :
       {".png", ".gif", ".tif", ".webp[lossless,strip]", ".heic", ".avif", ".jxl"}) {
    SCOPED_TRACE(suffix);
    void* buffer = nullptr;
    size_t size = 0;
    try {
      Marked(128, 64).write_to_buffer(suffix, &buffer, &size);
    } catch (const vips::VError& error) {
      vips_error_clear();
      GTEST_SKIP() << "this libvips cannot write " << suffix << ": " << error.what();
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const unsigned long long pixels = 128 * 64 * 4;
    EXPECT_TRUE(gflax::ClaimsTooMuch(bytes, size, pixels - 1));
    EXPECT_FALSE(gflax::ClaimsTooMuch(bytes, size, pixels));
    g_free(buffer);
  }
}

}  // namespace
}  // namespace gflax_test
