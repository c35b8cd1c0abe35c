// PNGs decoded by the component itself, row by row from the file: what they give is what libvips
// gives for the same bytes, in every colour type and depth, shrunk or not.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gflax/file_bytes.h"
#include "gflax/png_decode.h"
#include "gflax/status.h"
#include "gflax/vips_runtime.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

struct PngLayout {
  int width, height;
  int colour_type;  // PNG_COLOR_TYPE_*
  int depth;
  bool transparent = false;  // a tRNS chunk: a palette's alphas or the one clear colour
};

void AppendToString(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// A PNG of noise in the given layout, written by libpng so that every colour type can be had.
std::string NoisePng(const PngLayout& layout) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the fixture";
    return {};
  }
  png_set_write_fn(png, &out, AppendToString, nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  std::vector<png_byte> alphas(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    alphas[i] = png_byte(i * 3);
  }
  const int entries = layout.colour_type == PNG_COLOR_TYPE_PALETTE ? 1 << layout.depth : 0;
  if (entries > 0) png_set_PLTE(png, info, palette.data(), entries);
  png_color_16 clear{};
  clear.index = 0, clear.red = 0, clear.green = 0, clear.blue = 0, clear.gray = 0;
  if (layout.transparent) {
    png_set_tRNS(png, info, alphas.data(), entries, &clear);
  }
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::mt19937 noise(layout.width * 31 + layout.height);
  std::vector<png_byte> row(row_bytes);
  for (int y = 0; y < layout.height; ++y) {
    // Runs of one value, some of them 0, so that the clear colour shows up.
    for (std::size_t i = 0; i < row_bytes; ++i) row[i] = (i / 5 + y) % 7 == 0 ? 0 : noise() & 0xff;
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(GflaxPng, DecodedFromItsFileAsLibvipsDecodesIt) {
  struct Case {
    const char* name;
    PngLayout layout;
    int box_width, box_height;
    bool native;
    int tolerance;  // 16 bits to 8 are rounded by libpng, cut by libvips
  };
  const Case cases[] = {
      {"RGB, shrunk", {1500, 1100, PNG_COLOR_TYPE_RGB, 8}, 700, 700, false, 0},
      {"RGB, full size", {301, 203, PNG_COLOR_TYPE_RGB, 8}, 0, 0, false, 0},
      {"RGBA, shrunk", {900, 1300, PNG_COLOR_TYPE_RGBA, 8}, 333, 333, false, 0},
      {"RGBA, native words", {640, 480, PNG_COLOR_TYPE_RGBA, 8}, 300, 300, true, 0},
      {"grey", {513, 257, PNG_COLOR_TYPE_GRAY, 8}, 100, 100, false, 0},
      {"grey, one bit", {517, 259, PNG_COLOR_TYPE_GRAY, 1}, 0, 0, false, 0},
      {"grey with a clear value", {400, 300, PNG_COLOR_TYPE_GRAY, 8, true}, 0, 0, false, 0},
      {"grey and alpha", {400, 300, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, 150, 150, false, 0},
      {"palette with alphas", {401, 299, PNG_COLOR_TYPE_PALETTE, 8, true}, 200, 200, false, 0},
      {"palette, four bits", {403, 301, PNG_COLOR_TYPE_PALETTE, 4}, 0, 0, false, 0},
      {"RGB, 16 bits", {600, 400, PNG_COLOR_TYPE_RGB, 16}, 0, 0, false, 1},
      {"grey and alpha, 16 bits", {600, 400, PNG_COLOR_TYPE_GRAY_ALPHA, 16}, 0, 0, false, 1},
  };
  ASSERT_TRUE(gflax::StartVips());
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = NoisePng(c.layout);
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(
        gflax::IsSequentialPng(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
    const std::string path = dir.path("noise.png");
    WriteBytes(path, png);
    gflax::VipsPicture ours, theirs;
    std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
    ASSERT_TRUE(file);
    const std::atomic<bool> go{false};
    ASSERT_EQ(gflax::DecodePngFile(*file, c.box_width, c.box_height, c.native,
                                   gflax::kMaxDecodedBytes, go, ours),
              gflax::Status::kOk);
    ASSERT_EQ(gflax::LoadWithVips(reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                                  c.box_width, c.box_height, c.native, theirs),
              gflax::Status::kOk);
    EXPECT_EQ(ours.has_alpha, theirs.has_alpha);
    EXPECT_EQ(ours.natural_width, c.layout.width);
    EXPECT_EQ(ours.natural_height, c.layout.height);
    if (c.tolerance == 0) {
      ExpectSamePicture(ours, theirs);
      continue;
    }
    ASSERT_EQ(ours.pixels.width(), theirs.pixels.width());
    ASSERT_EQ(ours.pixels.height(), theirs.pixels.height());
    int worst = 0;
    for (int y = 0; y < ours.pixels.height(); ++y) {
      for (std::size_t i = 0; i < ours.pixels.stride(); ++i) {
        worst =
            std::max(worst, std::abs(int(ours.pixels.row(y)[i]) - int(theirs.pixels.row(y)[i])));
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// A file cut short shows the rows it holds, black below them; a cancel gives up; a damaged
// header is a failure, not a picture; a wrong checksum over the pixel data is no damage to them.
TEST(GflaxPng, CutDamagedAndCancelled) {
  const std::string png = NoisePng({400, 300, PNG_COLOR_TYPE_RGB, 8});
  TempDir dir;
  const auto decode = [&](const std::string& bytes, bool cancelled, gflax::VipsPicture& picture) {
    const std::string path = dir.path("picture.png");
    WriteBytes(path, bytes);
    std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
    EXPECT_TRUE(file);
    const std::atomic<bool> stop{cancelled};
    return gflax::DecodePngFile(*file, 0, 0, false, gflax::kMaxDecodedBytes, stop, picture);
  };
  gflax::VipsPicture whole, cut, none;
  ASSERT_EQ(decode(png, false, whole), gflax::Status::kOk);
  ASSERT_EQ(decode(png.substr(0, png.size() / 2), false, cut), gflax::Status::kOk);
  ASSERT_EQ(cut.pixels.height(), 300);
  EXPECT_EQ(std::memcmp(cut.pixels.row(10), whole.pixels.row(10), cut.pixels.stride()), 0);
  const unsigned char black[4] = {0, 0, 0, 255};
  for (int x = 0; x < 400; x += 37) {
    EXPECT_EQ(std::memcmp(cut.pixels.row(299) + x * 4, black, 4), 0) << x;
  }
  EXPECT_EQ(decode(png, true, none), gflax::Status::kCancelled);
  EXPECT_FALSE(none.pixels);
  std::string damaged = png;
  damaged[29] ^= 0x40;  // IHDR's check no longer holds
  EXPECT_EQ(decode(damaged, false, none), gflax::Status::kDecodeFailed);
  EXPECT_FALSE(none.pixels);
  // The first IDAT's CRC, after its length, name and data, at the end of the signature and IHDR.
  const std::size_t idat = 8 + 25;
  ASSERT_EQ(png.compare(idat + 4, 4, "IDAT"), 0);
  const std::size_t length =
      std::size_t(std::uint8_t(png[idat])) << 24 | std::size_t(std::uint8_t(png[idat + 1])) << 16 |
      std::size_t(std::uint8_t(png[idat + 2])) << 8 | std::uint8_t(png[idat + 3]);
  ASSERT_LT(idat + 8 + length + 12, png.size()) << "one IDAT only: the CRC would come too late";
  std::string wrong_check = png;
  wrong_check[idat + 8 + length] ^= 0x01;
  gflax::VipsPicture checked;
  ASSERT_EQ(decode(wrong_check, false, checked), gflax::Status::kOk);
  for (int y = 0; y < 300; y += 29) {
    EXPECT_EQ(std::memcmp(checked.pixels.row(y), whole.pixels.row(y), whole.pixels.stride()), 0)
        << y;
  }
}

// A PNG chunk: its length, name, data and check.
std::string Chunk(const char* name, const std::string& data) {
  const std::string named = std::string(name, 4) + data;
  const uLong check = crc32(0, reinterpret_cast<const Bytef*>(named.data()), uInt(named.size()));
  return Be32(std::uint32_t(data.size())) + named + Be32(std::uint32_t(check));
}

// A header that claims three million rows of one pixel, in a file that holds the first 30,000:
// the picture comes at the box's height, as thin as it is (not at full size, 12 MB for these few
// bytes), red where the file has rows and black below.
TEST(GflaxPng, AThinPictureCutShortComesAtTheBoxHeight) {
  constexpr int kClaimed = 3000000, kHeld = 30000;
  std::string rows;
  for (int y = 0; y < kHeld; ++y) rows += std::string("\0\xff\0\0", 4);  // no filter, red
  std::string deflated(compressBound(uLong(rows.size())), '\0');
  uLongf size = uLongf(deflated.size());
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
                     reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size())),
            Z_OK);
  deflated.resize(size);
  // 8-bit RGB, not interlaced.
  const std::string header = Be32(1) + Be32(kClaimed) + std::string("\x08\x02\0\0\0", 5);
  const std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) +
                          Chunk("IDAT", deflated) + Chunk("IEND", "");
  TempDir dir;
  const std::string path = dir.path("thin.png");
  WriteBytes(path, out);
  std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
  ASSERT_TRUE(file);
  const std::atomic<bool> stop{false};
  gflax::VipsPicture picture;
  ASSERT_EQ(gflax::DecodePngFile(*file, 1050, 1050, false, gflax::kMaxDecodedBytes, stop, picture),
            gflax::Status::kOk);
  ASSERT_EQ(picture.pixels.width(), 1);
  ASSERT_EQ(picture.pixels.height(), 1050);
  EXPECT_EQ(picture.natural_height, kClaimed);
  const unsigned char shown_red[4] = {255, 0, 0, 255}, black[4] = {0, 0, 0, 255};
  EXPECT_EQ(std::memcmp(picture.pixels.row(0), shown_red, 4), 0);
  EXPECT_EQ(std::memcmp(picture.pixels.row(9), shown_red, 4), 0);
  EXPECT_EQ(std::memcmp(picture.pixels.row(11), black, 4), 0);
  EXPECT_EQ(std::memcmp(picture.pixels.row(1049), black, 4), 0);
}

}  // namespace
}  // namespace gflax_test
