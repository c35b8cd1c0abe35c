// The component's own bitmap decoder, through the module and on its own: bitmaps written here
// byte by byte with known colours, and bitmaps written by ImageMagick compared with ImageMagick's
// own decode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gflax/bmp_decode.h"
#include "gflax/file_bytes.h"
#include "gflax/status.h"
#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using Rgba = std::array<unsigned char, 4>;

constexpr int kWidth = 7, kHeight = 5;  // odd, so that rows are padded

std::string Le16(unsigned value) { return {char(value & 0xFF), char(value >> 8 & 0xFF)}; }
std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

// The colour each case's picture has at (x, y): every channel varies.
Rgba Colour(int x, int y) {
  return {static_cast<unsigned char>(x * 37), static_cast<unsigned char>(y * 53 + 10),
          static_cast<unsigned char>((x * y * 29 + 200) & 0xFF),
          static_cast<unsigned char>((x + y) * 20 + 15)};
}

Rgba Opaque(Rgba colour) { return {colour[0], colour[1], colour[2], 255}; }

// The value of a channel of that many bits, scaled to 8 bits.
unsigned char Scaled(unsigned value, int bits) {
  return static_cast<unsigned char>(std::lround(value * 255.0 / ((1 << bits) - 1)));
}

// A file header before the info header and what follows it up to the pixels.
std::string Bitmap(const std::string& info, const std::string& tables, const std::string& rows) {
  const std::uint32_t at = 14 + std::uint32_t(info.size() + tables.size());
  return "BM" + Le32(at + std::uint32_t(rows.size())) + Le32(0) + Le32(at) + info + tables + rows;
}

// An info header of size bytes (40, 52, 56, 108 or 124), masks in it from 52 on.
std::string Info(std::uint32_t size, int height, int bpp, std::uint32_t compression,
                 std::uint32_t colours = 0, std::array<std::uint32_t, 4> masks = {}) {
  std::string info = Le32(size) + Le32(kWidth) + Le32(std::uint32_t(height)) + Le16(1) +
                     Le16(unsigned(bpp)) + Le32(compression) + Le32(0) + Le32(2835) + Le32(2835) +
                     Le32(colours) + Le32(0);
  for (std::uint32_t mask : masks) info += Le32(mask);
  info.resize(size, '\0');
  return info;
}

// Rows bottom-up (or top-down), each pixel's bytes from pixel(x, y), padded to four bytes.
std::string Rows(bool top_down, const std::function<std::string(int, int)>& pixel,
                 int bits_per_pixel) {
  std::string rows;
  for (int i = 0; i < kHeight; ++i) {
    const int y = top_down ? i : kHeight - 1 - i;
    std::string row;
    if (bits_per_pixel >= 8) {
      for (int x = 0; x < kWidth; ++x) row += pixel(x, y);
    } else {
      // Indices packed from the high bits on.
      unsigned byte = 0, filled = 0;
      for (int x = 0; x < kWidth; ++x) {
        byte = byte << bits_per_pixel | static_cast<unsigned char>(pixel(x, y)[0]);
        filled += unsigned(bits_per_pixel);
        if (filled == 8) row += char(byte), byte = 0, filled = 0;
      }
      if (filled > 0) row += char(byte << (8 - filled));
    }
    row.resize((row.size() + 3) / 4 * 4, '\0');
    rows += row;
  }
  return rows;
}

std::string Bgr(Rgba c) { return {char(c[2]), char(c[1]), char(c[0])}; }

int IndexAt(int x, int y, int count) { return (x + y * 3) % count; }

// A palette of count entries (BGR0, or BGR for the oldest header); the pixels take
// IndexAt(x, y, used), so that indices past the palette's end occur when used > count.
struct Palette {
  std::string table;
  std::vector<Rgba> colours;
};
Palette MakePalette(int count, bool triples) {
  Palette palette;
  for (int i = 0; i < count; ++i) {
    const Rgba c = Opaque(Colour(i % kWidth, i / kWidth));
    palette.colours.push_back(c);
    palette.table += Bgr(c) + (triples ? "" : std::string(1, '\0'));
  }
  return palette;
}

struct KnownCase {
  const char* name;
  std::string file;
  std::function<Rgba(int, int)> expected;
  int has_alpha;
};

std::vector<KnownCase> KnownCases() {
  std::vector<KnownCase> cases;
  const auto rgb24 = [](int x, int y) { return Bgr(Colour(x, y)); };
  const auto opaque = [](int x, int y) { return Opaque(Colour(x, y)); };
  cases.push_back(
      {"24 bits", Bitmap(Info(40, kHeight, 24, 0), "", Rows(false, rgb24, 24)), opaque, 0});
  cases.push_back({"24 bits top-down", Bitmap(Info(40, -kHeight, 24, 0), "", Rows(true, rgb24, 24)),
                   opaque, 0});
  // OS/2 2.x: a 64-byte header, its fields past the first 16 unused here.
  cases.push_back({"24 bits OS/2 2.x", Bitmap(Info(64, kHeight, 24, 0), "", Rows(false, rgb24, 24)),
                   opaque, 0});
  // The fourth byte of BI_RGB is unused, whatever it holds.
  cases.push_back({"32 bits, no alpha",
                   Bitmap(Info(40, kHeight, 32, 0), "",
                          Rows(
                              false, [](int x, int y) { return Bgr(Colour(x, y)) + "\x12"; }, 32)),
                   opaque, 0});
  const auto argb = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return Bgr(c) + char(c[3]);
  };
  cases.push_back({"32 bits V5 with alpha",
                   Bitmap(Info(124, kHeight, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), "",
                          Rows(false, argb, 32)),
                   Colour, 1});
  // An alpha mask over bytes that are 0 throughout means no alpha: the picture is opaque.
  cases.push_back({"32 bits V5, alpha 0 throughout",
                   Bitmap(Info(124, kHeight, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), "",
                          Rows(
                              false, [](int x, int y) { return Bgr(Colour(x, y)) + '\0'; }, 32)),
                   opaque, 0});
  // Masks in an unusual order: alpha lowest, then red, green and blue.
  const auto rgba_bytes = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return std::string{char(c[3]), char(c[0]), char(c[1]), char(c[2])};
  };
  cases.push_back({"32 bits V4, masks reordered",
                   Bitmap(Info(108, kHeight, 32, 3, 0, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}), "",
                          Rows(false, rgba_bytes, 32)),
                   Colour, 1});
  // 16 bits: each channel cut to its top bits, then scaled back up.
  const auto rgb565 = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return Le16(unsigned(c[0] >> 3) << 11 | unsigned(c[1] >> 2) << 5 | unsigned(c[2] >> 3));
  };
  const auto from565 = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return Rgba{Scaled(c[0] >> 3, 5), Scaled(c[1] >> 2, 6), Scaled(c[2] >> 3, 5), 255};
  };
  cases.push_back({"16 bits 565, masks after the header",
                   Bitmap(Info(40, kHeight, 16, 3), Le32(0xF800) + Le32(0x07E0) + Le32(0x001F),
                          Rows(false, rgb565, 16)),
                   from565, 0});
  const auto rgb555 = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return Le16(unsigned(c[0] >> 3) << 10 | unsigned(c[1] >> 3) << 5 | unsigned(c[2] >> 3));
  };
  const auto from555 = [](int x, int y) {
    const Rgba c = Colour(x, y);
    return Rgba{Scaled(c[0] >> 3, 5), Scaled(c[1] >> 3, 5), Scaled(c[2] >> 3, 5), 255};
  };
  cases.push_back({"16 bits 555 by default",
                   Bitmap(Info(40, kHeight, 16, 0), "", Rows(false, rgb555, 16)), from555, 0});
  const auto argb1555 = [rgb555](int x, int y) {
    const std::string low = rgb555(x, y);
    const bool solid = (x + y) % 2 == 0;
    return std::string{low[0], char(low[1] | (solid ? 0x80 : 0))};
  };
  const auto from1555 = [from555](int x, int y) {
    Rgba c = from555(x, y);
    c[3] = (x + y) % 2 == 0 ? 255 : 0;
    return c;
  };
  cases.push_back({"16 bits 1555 V5 with alpha",
                   Bitmap(Info(124, kHeight, 16, 3, 0, {0x7C00, 0x03E0, 0x001F, 0x8000}), "",
                          Rows(false, argb1555, 16)),
                   from1555, 1});
  // Palettes: 8 bits with fewer entries than indices used (the rest show black), 4 and 1 bits,
  // and the oldest header's three-byte entries.
  for (const auto& [name, bpp, count, used, core] :
       std::vector<std::tuple<const char*, int, int, int, bool>>{
           {"8 bits, short palette", 8, 9, 12, false},
           {"4 bits", 4, 16, 16, false},
           {"1 bit", 1, 2, 2, false},
           {"8 bits OS/2 1.x", 8, 256, 20, true}}) {
    const Palette palette = MakePalette(count, core);
    const auto index = [used = used](int x, int y) {
      return std::string(1, char(IndexAt(x, y, used)));
    };
    const std::string info =
        core ? Le32(12) + Le16(kWidth) + Le16(kHeight) + Le16(1) + Le16(unsigned(bpp))
             : Info(40, kHeight, bpp, 0, std::uint32_t(count));
    cases.push_back({name, Bitmap(info, palette.table, Rows(false, index, bpp)),
                     [colours = palette.colours, used = used](int x, int y) {
                       const int i = IndexAt(x, y, used);
                       return i < int(colours.size()) ? colours[size_t(i)] : Rgba{0, 0, 0, 255};
                     },
                     0});
  }
  return cases;
}

void ExpectPixels(Picture& picture, const std::function<Rgba(int, int)>& expected) {
  ASSERT_EQ(picture->width, kWidth);
  ASSERT_EQ(picture->height, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba want = expected(x, y), got = picture.Rgba(x, y);
      EXPECT_EQ(got, want) << "at " << x << "," << y << ": " << int(got[0]) << " " << int(got[1])
                           << " " << int(got[2]) << " " << int(got[3]) << " for " << int(want[0])
                           << " " << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
    }
  }
}

TEST(GflaxBmp, DecodesEveryLayoutToItsKnownColours) {
  TempDir dir;
  for (const KnownCase& c : KnownCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("known.bmp");
    WriteBytes(path, c.file);
    Component component;
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->has_alpha, c.has_alpha);
    EXPECT_EQ(picture->natural_width, kWidth);
    ExpectPixels(picture, c.expected);
  }
}

// Run-length pixels: runs, a run of literal pixels, a move, ends of rows and of the picture.
// Pixels the runs skip are black.
TEST(GflaxBmp, DecodesRunLengthPixels) {
  const Palette palette = MakePalette(16, false);
  // Bottom row: 3 x index 1, literals 2 3 4, then the row ends. Next row: a move of 2 right and
  // 1 up (to the third row from the bottom), 2 x index 5, end of the picture.
  const std::string rle8 = std::string("\x03\x01\x00\x03\x02\x03\x04\x00\x00\x00", 10) +
                           std::string("\x00\x02\x02\x01\x02\x05\x00\x01", 8);
  // The same in four bits: runs alternate their two nibbles, literals pack two a byte.
  const std::string rle4 = std::string("\x03\x11\x00\x03\x23\x40\x00\x00", 8) +
                           std::string("\x00\x02\x02\x01\x02\x55\x00\x01", 8);
  const std::vector<int> bottom = {1, 1, 1, 2, 3, 4, -1}, third = {-1, -1, 5, 5, -1, -1, -1};
  const auto expected = [&](int x, int y) {
    const int index = y == kHeight - 1   ? bottom[size_t(x)]
                      : y == kHeight - 3 ? third[size_t(x)]
                                         : -1;
    return index < 0 ? Rgba{0, 0, 0, 255} : palette.colours[size_t(index)];
  };
  TempDir dir;
  for (const auto& [name, bpp, compression, data] :
       std::vector<std::tuple<const char*, int, std::uint32_t, std::string>>{
           {"RLE8", 8, 1, rle8}, {"RLE4", 4, 2, rle4}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path("runs.bmp");
    WriteBytes(path, Bitmap(Info(40, kHeight, bpp, compression, 16), palette.table, data));
    Component component;
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    ExpectPixels(picture, expected);
  }
}

// A bitmap cut short shows the rows it holds, the rest black; one that holds no pixel fails.
TEST(GflaxBmp, TruncatedFileShowsWhatItHolds) {
  const auto rgb24 = [](int x, int y) { return Bgr(Colour(x, y)); };
  const std::string whole = Bitmap(Info(40, kHeight, 24, 0), "", Rows(false, rgb24, 24));
  const size_t row = (kWidth * 3 + 3) / 4 * 4;
  TempDir dir;
  const std::string path = dir.path("cut.bmp");
  // Two rows and four pixels of the third, from the bottom.
  WriteBytes(path, whole.substr(0, 54 + 2 * row + 4 * 3));
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  ExpectPixels(picture, [](int x, int y) {
    const bool held = y >= kHeight - 2 || (y == kHeight - 3 && x < 4);
    return held ? Opaque(Colour(x, y)) : Rgba{0, 0, 0, 255};
  });
  WriteBytes(path, whole.substr(0, 54));
  EXPECT_EQ(component.Load(path), GFLAX_DECODE_FAILED);
}

// A header that claims three million rows of one pixel, in a file that holds 30,000 of them:
// the picture comes at the box's height, red where the file has rows (at the bottom of a
// bottom-up bitmap, at the top of a top-down one) and black in the rest.
TEST(GflaxBmp, AThinBitmapCutShortShowsItsRowsWhereTheyBelong) {
  constexpr int kClaimed = 3000000, kHeld = 30000;
  for (const bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    const std::string info =
        Le32(40) + Le32(1) + Le32(std::uint32_t(top_down ? -kClaimed : kClaimed)) + Le16(1) +
        Le16(24) + Le32(0) + Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    std::string rows;
    for (int i = 0; i < kHeld; ++i) rows += std::string("\0\0\xff\0", 4);  // BGR, padded
    const std::string file = Bitmap(info, "", "") + rows;
    gflax::VipsPicture picture;
    ASSERT_EQ(gflax::DecodeBmp(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                               1050, 1050, false, gflax::kMaxDecodedBytes, picture,
                               gflax::PixelBuffer::Allocate),
              gflax::Status::kOk);
    ASSERT_EQ(picture.pixels.width(), 1);
    ASSERT_EQ(picture.pixels.height(), 1050);
    const Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
    const auto at = [&](int y) {
      const unsigned char* pixel = picture.pixels.row(top_down ? y : 1049 - y);
      return Rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
    };
    // Counted from where the file's rows begin: each row shown covers about 2,857 of the file's.
    EXPECT_EQ(at(0), red);
    EXPECT_EQ(at(9), red);
    EXPECT_EQ(at(11), black);
    EXPECT_EQ(at(1049), black);
  }
}

// A large bitmap read from its file a window at a time gives the pixels of the same bitmap held
// whole: rows across the window's edges, pixels after a gap past the first part read, alpha
// looked for before the pixels, a file cut short.
TEST(GflaxBmp, ReadAsItsRowsAreGivesWhatTheWholeFileGives) {
  struct Case {
    const char* name;
    int width, height, bpp;
    bool top_down;
    std::uint32_t gap;  // bytes between the headers and the pixels
    double cut;         // the share of the file kept
    int box;
  };
  const Case cases[] = {
      {"24-bit, shrunk", 1501, 900, 24, false, 0, 1.0, 1000},
      {"24-bit, full size, top-down", 1501, 900, 24, true, 0, 1.0, 0},
      {"32-bit with alpha", 1203, 700, 32, false, 0, 1.0, 800},
      {"pixels far from the headers", 999, 500, 24, false, 200000, 1.0, 600},
      {"cut short", 1501, 900, 24, false, 0, 0.6, 1000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t stride = std::uint32_t(c.width * c.bpp / 8 + 3) / 4 * 4;
    const bool fields = c.bpp == 32;
    std::string info = Le32(40) + Le32(std::uint32_t(c.width)) +
                       Le32(std::uint32_t(c.top_down ? -c.height : c.height)) + Le16(1) +
                       Le16(unsigned(c.bpp)) + Le32(fields ? 3 : 0) + Le32(0) + Le32(2835) +
                       Le32(2835) + Le32(0) + Le32(0);
    if (fields) info += Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF) + Le32(0xFF000000);
    const std::uint32_t at = 14 + std::uint32_t(info.size()) + c.gap;
    std::string file = "BM" + Le32(at + stride * std::uint32_t(c.height)) + Le32(0) + Le32(at) +
                       info + std::string(c.gap, '\x55');
    std::string row(stride, '\0');
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int b = 0; b < c.bpp / 8; ++b) {
          row[size_t(x * c.bpp / 8 + b)] = char((x * 7 + y * 13 + b * 101 + (x ^ y)) & 0xFF);
        }
      }
      file += row;
    }
    file.resize(size_t(double(file.size()) * c.cut));
    const std::string path = dir.path("large.bmp");
    WriteBytes(path, file);

    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    gflax::VipsPicture whole, read;
    ASSERT_EQ(gflax::DecodeBmp(data, file.size(), c.box, c.box, false, gflax::kMaxDecodedBytes,
                               whole, gflax::PixelBuffer::Allocate),
              gflax::Status::kOk);
    std::optional<gflax::PictureFile> opened = gflax::PictureFile::Open(path.c_str());
    ASSERT_TRUE(opened);
    ASSERT_EQ(gflax::DecodeBmpFile(opened->fd(), file.size(), data, 64 << 10, c.box, c.box, false,
                                   gflax::kMaxDecodedBytes, read, gflax::PixelBuffer::Allocate),
              gflax::Status::kOk);
    ExpectSamePicture(whole, read);
  }
}

// Reduced while its rows are read: a large bitmap comes at the size that covers the box.
TEST(GflaxBmp, DecodesReducedToTheBox) {
  TempDir dir;
  const std::string path = dir.path("large.bmp");
  ASSERT_EQ(std::system(("convert -size 800x600 xc:'rgb(40,110,200)' -fill 'rgb(220,30,30)' "
                         "-draw 'rectangle 0,0 199,149' -type TrueColor BMP3:" +
                         path)
                            .c_str()),
            0);
  Component component;
  component.Box(200, 200);
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->width, 200);
  EXPECT_EQ(picture->height, 150);
  EXPECT_EQ(picture->natural_width, 800);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
}

// Shrunk with its colour weighted by alpha: a transparent pixel's colour shows nowhere.
TEST(GflaxBmp, ShrinksAlphaWithoutTransparentColour) {
  // Four pixels a row: two transparent red, two opaque blue.
  std::string rows;
  for (int y = 0; y < 2; ++y)
    rows += Le32(0x00FF0000) + Le32(0x00FF0000) + Le32(0xFF0000FF) + Le32(0xFF0000FF);
  std::string info = Info(124, 2, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  info.replace(4, 4, Le32(4));  // four pixels wide
  TempDir dir;
  const std::string path = dir.path("half.bmp");
  WriteBytes(path, Bitmap(info, "", rows));
  Component component;
  component.Box(1, 1);
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  ASSERT_EQ(picture->width, 1);
  ASSERT_EQ(picture->height, 1);
  const Rgba pixel = picture.Rgba(0, 0);
  EXPECT_LE(pixel[0], 2) << "red of the transparent pixels";
  EXPECT_GE(pixel[2], 250);
  EXPECT_NEAR(pixel[3], 128, 1);
}

struct MagickCase {
  const char* name;
  const char* options;  // to ImageMagick, before the output
  const char* format;
  bool alpha;
};

// Bitmaps as ImageMagick writes them, decoded exactly as ImageMagick decodes them.
TEST(GflaxBmp, MatchesImageMagicksDecode) {
  const MagickCase cases[] = {
      {"24 bits", "-type TrueColor", "BMP3", false},
      {"8-bit palette", "-colors 60 -type Palette", "BMP3", false},
      {"8-bit palette, RLE8", "-colors 60 -type Palette -compress RLE", "BMP3", false},
      {"4-bit palette", "-colors 12 -type Palette", "BMP3", false},
      {"1-bit palette", "-colors 2 -type Palette", "BMP3", false},
      {"OS/2 1.x, 24 bits", "-type TrueColor", "BMP2", false},
      {"V5, 32 bits with alpha", "", "BMP", true},
  };
  TempDir dir;
  StartVips();
  // Noise in every channel, so that palettes fill up and runs are short.
  vips::VImage source = (vips::VImage::gaussnoise(
                             33, 19, vips::VImage::option()->set("sigma", 70.0)->set("seed", 7)) +
                         128)
                            .cast(VIPS_FORMAT_UCHAR);
  source = vips::VImage::bandjoin(
               {source, source.rot(VIPS_ANGLE_D180), source.fliphor(), source.flipver()})
               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const std::string with_alpha = dir.path("source.png");
  const std::string opaque = dir.path("opaque.png");
  source.write_to_file(with_alpha.c_str());
  source.extract_band(0, vips::VImage::option()->set("n", 3)).write_to_file(opaque.c_str());
  int count = 0;
  for (const MagickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A name of its own each, as libvips keeps what it opened by its name.
    const std::string name = std::to_string(++count);
    const std::string bmp = dir.path(name + ".bmp"), reference = dir.path(name + ".png");
    const std::string from = c.alpha ? with_alpha : opaque;
    ASSERT_EQ(
        std::system(("convert " + from + " " + c.options + " " + c.format + ":" + bmp).c_str()), 0);
    ASSERT_EQ(std::system(("convert " + bmp + " PNG32:" + reference).c_str()), 0);
    vips::VImage want = vips::VImage::new_from_file(reference.c_str());
    ASSERT_EQ(want.bands(), 4);
    Component component;
    ASSERT_EQ(component.Load(bmp), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->has_alpha, c.alpha ? 1 : 0);
    ASSERT_EQ(picture->width, want.width());
    ASSERT_EQ(picture->height, want.height());
    size_t size = 0;
    auto* bytes = static_cast<unsigned char*>(want.write_to_memory(&size));
    int off = 0;
    for (int y = 0; y < want.height(); ++y) {
      for (int x = 0; x < want.width(); ++x) {
        const unsigned char* w = bytes + (size_t(y) * want.width() + x) * 4;
        if (picture.Rgba(x, y) != Rgba{w[0], w[1], w[2], w[3]}) ++off;
      }
    }
    g_free(bytes);
    EXPECT_EQ(off, 0) << "pixels unlike ImageMagick's";
  }
}

// An icon of one 4-bit bitmap: the pixels, then a mask whose set bits are transparent.
TEST(GflaxIcon, BitmapEntryTakesItsMask) {
  const Palette palette = MakePalette(16, false);
  const auto index = [](int x, int y) { return std::string(1, char(IndexAt(x, y, 16))); };
  const auto masked = [](int x, int y) { return (x + y) % 3 == 0; };
  const std::string bitmap =
      Info(40, 2 * kHeight, 4, 0, 16) + palette.table + Rows(false, index, 4) +
      Rows(
          false, [&](int x, int y) { return std::string(1, char(masked(x, y) ? 1 : 0)); }, 1);
  const std::string icon = Le16(0) + Le16(1) + Le16(1) + char(kWidth) + char(kHeight) +
                           std::string("\x10\0", 2) + Le16(1) + Le16(4) +
                           Le32(std::uint32_t(bitmap.size())) + Le32(22) + bitmap;
  TempDir dir;
  const std::string path = dir.path("masked.ico");
  WriteBytes(path, icon);
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->has_alpha, 1);
  ExpectPixels(picture, [&](int x, int y) {
    Rgba colour = palette.colours[size_t(IndexAt(x, y, 16))];
    colour[3] = masked(x, y) ? 0 : 255;
    return colour;
  });
}

// Icons as ImageMagick writes them (bitmap entries, and a PNG one for 256 pixels), the largest
// entry decoded exactly as ImageMagick decodes it.
TEST(GflaxIcon, MatchesImageMagicksDecodeOfTheLargestEntry) {
  TempDir dir;
  StartVips();
  const std::string small = dir.path("small.png"), large = dir.path("large.png");
  Marked(16, 16).write_to_file(small.c_str());
  Solid(256, 256, {30, 160, 90, 200})
      .insert(Solid(64, 64, {220, 30, 30, 255}), 0, 0)
      .write_to_file(large.c_str());
  const struct {
    const char* name;
    std::string inputs;
    const char* options;
    int width;
  } cases[] = {
      {"32 bits", small, "", 16},
      {"4-bit palette", small, "-colors 16 -type Palette", 16},
      {"PNG entry beside a bitmap", small + " " + large, "", 256},
  };
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::to_string(++count);
    const std::string icon = dir.path(name + ".ico"), reference = dir.path(name + ".png");
    ASSERT_EQ(std::system(("convert " + c.inputs + " " + c.options + " " + icon).c_str()), 0);
    // ImageMagick writes an icon's entries in the order given; the largest is the last.
    ASSERT_EQ(std::system(("convert '" + icon + "[" + std::to_string(c.inputs == small ? 0 : 1) +
                           "]' PNG32:" + reference)
                              .c_str()),
              0);
    vips::VImage want = vips::VImage::new_from_file(reference.c_str());
    Component component;
    ASSERT_EQ(component.Load(icon), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(want.width(), c.width);
    size_t size = 0;
    auto* bytes = static_cast<unsigned char*>(want.write_to_memory(&size));
    int off = 0;
    for (int y = 0; y < want.height(); ++y) {
      for (int x = 0; x < want.width(); ++x) {
        const unsigned char* w = bytes + (size_t(y) * want.width() + x) * 4;
        if (picture.Rgba(x, y) != Rgba{w[0], w[1], w[2], w[3]}) ++off;
      }
    }
    g_free(bytes);
    EXPECT_EQ(off, 0) << "pixels unlike ImageMagick's";
  }
}

}  // namespace
}  // namespace gflax_test
