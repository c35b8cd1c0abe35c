/*
 * Writes small pictures to a temporary directory, loads them through the component and checks what
 * Take hands over. The layout tests copy a pixel into a 32-bit word and pick channels out by
 * shifting, so they judge the word's value rather than its byte order in memory. Others check that
 * unknown layouts are refused and that tags can still be read once the pixels have been taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

// Copying the bytes avoids reading the pixel through a pointer of another type, whatever its
// alignment.
std::uint32_t Word(const Picture& picture, int x, int y) {
  std::uint32_t word = 0;
  std::memcpy(&word, picture.at(x, y), sizeof word);
  return word;
}

int Channel(std::uint32_t word, int shift) { return int((word >> shift) & 0xff); }

struct LayoutCase {
  const char* name;
  const char* file;
  std::vector<double> colour;
  unsigned char argb[4];  // as the words hold them: alpha, then premultiplied colour
  // Largest difference allowed per colour channel; alpha must match exactly.
  int tolerance;
};

TEST(GflaxLayout, NativeWordsFromEveryDecoder) {
  // With alpha 128, red 200 is stored as 200 * 128 / 255, about 100; JPEG's loss needs the widest
  // tolerance.
  const LayoutCase cases[] = {
      {"jpeg", "solid.jpg", {200, 100, 50}, {255, 200, 100, 50}, 4},
      {"opaque png", "solid.png", {200, 100, 50}, {255, 200, 100, 50}, 0},
      {"png with alpha", "alpha.png", {200, 100, 50, 128}, {128, 100, 50, 25}, 1},
  };
  TempDir dir;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.file);
    Solid(8, 8, c.colour).write_to_file(path.c_str());
    Component component;
    ASSERT_EQ(component.Layout(GFLAX_LAYOUT_NATIVE), 0);
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    const std::uint32_t word = Word(picture, 4, 4);
    EXPECT_EQ(Channel(word, 24), c.argb[0]);
    EXPECT_NEAR(Channel(word, 16), c.argb[1], c.tolerance);
    EXPECT_NEAR(Channel(word, 8), c.argb[2], c.tolerance);
    EXPECT_NEAR(Channel(word, 0), c.argb[3], c.tolerance);
  }
}

TEST(GflaxLayout, UnknownLayoutIsRefused) {
  Component component;
  EXPECT_NE(component.Layout(2), 0);
  EXPECT_NE(component.Layout(-1), 0);
  // A refused value must not stop a valid one from being set afterwards.
  EXPECT_EQ(component.Layout(GFLAX_LAYOUT_RGBA), 0);
}

TEST(GflaxHandOver, PixelsGoOnceTagsStay) {
  TempDir dir;
  const std::string path = dir.path("once.jpg");
  // libvips metadata may be changed only on an image that is not shared, hence the copy before
  // set.
  VImage image = Marked(48, 32).copy();
  image.set("orientation", 8);
  image.write_to_file(path.c_str());
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture first, second;
  ASSERT_EQ(component.Take(first), 0);
  EXPECT_NE(component.Take(second), 0);
  EXPECT_NE(component.Rotate(90), 0);
  std::string text;
  // 274 is the EXIF orientation tag, written above as 8.
  EXPECT_EQ(component.Exif(274, text), 0);
  EXPECT_EQ(text, "8");
}

}  // namespace
}  // namespace gflax_test

namespace gflax_test {
namespace {

// The profile's conversion works on either layout's byte order.
TEST(GflaxLayout, ProfileConvertsNativeWordsToo) {
  constexpr unsigned char srgb[3] = {180, 60, 40};
  VImage p3;
  try {
    p3 = Solid(16, 16, {srgb[0], srgb[1], srgb[2]})
             .icc_transform("p3",
                            VImage::option()->set("input_profile", "srgb")->set("embedded", false));
  } catch (const vips::VError& error) {
    vips_error_clear();
    GTEST_SKIP() << "this libvips has no Display P3 profile: " << error.what();
  }
  TempDir dir;
  const std::string path = dir.path("p3.jpg");
  p3.write_to_file((path + "[Q=98]").c_str());
  Component component;
  ASSERT_EQ(component.Layout(GFLAX_LAYOUT_NATIVE), 0);
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  const std::uint32_t word = Word(picture, 8, 8);
  // Left unconverted, red would be roughly 166 instead of 180, outside the tolerance; red and blue
  // swapped would miss by 140.
  EXPECT_NEAR(Channel(word, 16), srgb[0], 6);
  EXPECT_NEAR(Channel(word, 8), srgb[1], 6);
  EXPECT_NEAR(Channel(word, 0), srgb[2], 6);
}

}  // namespace
}  // namespace gflax_test
