#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

// A small JPEG written by libvips with the size in its frame header replaced by another.
std::string JpegClaiming(unsigned width, unsigned height, bool progressive) {
  void* buffer = nullptr;
  size_t size = 0;
  Marked(16, 16).write_to_buffer(progressive ? ".jpg[interlace,strip]" : ".jpg[strip]", &buffer,
                                 &size);
  std::string jpeg(static_cast<const char*>(buffer), size);
  g_free(buffer);
  const char frame = progressive ? '\xc2' : '\xc0';
  const size_t at = jpeg.find(std::string("\xff") + frame);
  EXPECT_NE(at, std::string::npos);
  // Marker, length, precision, then the height and width.
  jpeg[at + 5] = char(height >> 8);
  jpeg[at + 6] = char(height & 0xff);
  jpeg[at + 7] = char(width >> 8);
  jpeg[at + 8] = char(width & 0xff);
  return jpeg;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct ClaimCase {
  const char* name;
  unsigned width, height;
  bool progressive;
  int box_width, box_height;
};

// Even reduced, these pass the 256 MB limit, in decoded pixels or, for progressive files, in
// the coefficients the decoder keeps for the whole picture.
TEST(GflaxMemory, JpegsClaimingHugeSizesFailWithoutTheMemory) {
  const ClaimCase cases[] = {
      {"full size", 20000, 20000, false, 0, 0},
      {"even at an eighth", 65500, 65500, false, 1920, 1080},
      {"progressive, full size", 20000, 12000, true, 0, 0},
      {"progressive, coefficients", 20000, 12000, true, 1920, 1080},
  };
  TempDir dir;
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("claims.jpg");
    WriteBytes(path, JpegClaiming(c.width, c.height, c.progressive));
    const std::string small = dir.path("small.png");
    Marked(16, 16).write_to_file(small.c_str());
    Component component;
    component.Box(c.box_width, c.box_height);
    ASSERT_EQ(component.Load(small), 0);
    const long before = PeakKilobytes();
    EXPECT_NE(component.Load(path), 0);
    Picture picture;
    EXPECT_NE(component.Take(picture), 0);
    EXPECT_EQ(picture->pixels, nullptr);
    std::string text;
    EXPECT_NE(component.Exif(274, text), 0) << "fails like an unreadable file";
    EXPECT_LT(PeakKilobytes() - before, 64L << 10) << "kilobytes more at the peak";
  }
}

// Within the limit once reduced: the same kind of claim decodes, at its fit into the box.
TEST(GflaxMemory, LargeBaselineJpegDecodesReduced) {
  TempDir dir;
  const std::string path = dir.path("wide.jpg");
  WriteBytes(path, JpegClaiming(16000, 12000, false));
  Component component;
  component.Box(1920, 1080);
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->width, 1440);
  EXPECT_EQ(picture->height, 1080);
  EXPECT_EQ(picture->natural_width, 16000);
}

// A JPEG is read from its file as it decodes, a piece at a time: a 48 MB file whose picture is
// small costs no more than the picture, from the header on to the last pixel.
TEST(GflaxMemory, LargeJpegFileIsNeverHeldWhole) {
  TempDir dir;
  const std::string path = dir.path("padded.jpg");
  void* buffer = nullptr;
  size_t size = 0;
  Marked(2400, 1600).write_to_buffer(".jpg", &buffer, &size);
  constexpr size_t kPadding = size_t{48} << 20;
  WritePaddedJpeg(path, std::string(static_cast<const char*>(buffer), size), kPadding);
  g_free(buffer);
  Component component;
  component.Box(500, 500);
  const long before = PeakKilobytes();
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->width, 500);
  EXPECT_EQ(picture->height, 333);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
  EXPECT_LT(PeakKilobytes() - before, long(kPadding >> 10) / 4) << "kilobytes more at the peak";
}

}  // namespace
}  // namespace gflax_test
