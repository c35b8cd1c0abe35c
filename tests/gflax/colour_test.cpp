#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

constexpr unsigned char kSrgb[3] = {180, 60, 40};

// The sRGB colour kSrgb, stored as Display P3 values with the P3 profile embedded.
VImage InDisplayP3() {
  VImage srgb = Solid(16, 16, {kSrgb[0], kSrgb[1], kSrgb[2]});
  return srgb.icc_transform("p3", VImage::option()->set("input_profile", "srgb")->set("embedded", false));
}

TEST(GflaxColour, EmbeddedProfileConvertsToSrgb) {
  VImage p3;
  try {
    p3 = InDisplayP3();
  } catch (const vips::VError& error) {
    vips_error_clear();
    GTEST_SKIP() << "this libvips has no Display P3 profile: " << error.what();
  }
  ASSERT_NE(p3.get_typeof(VIPS_META_ICC_NAME), 0u);
  // Shown unconverted, the stored values would be visibly off.
  const std::vector<double> stored = p3(0, 0);
  ASSERT_GT(std::abs(stored[0] - kSrgb[0]) + std::abs(stored[1] - kSrgb[1]), 12.0);
  TempDir dir;
  for (const char* suffix : {".png", ".tif", ".jpg[Q=98]", ".webp[lossless]"}) {
    SCOPED_TRACE(suffix);
    const std::string path = dir.path("p3") + suffix;
    p3.write_to_file(path.c_str());
    Component component;
    ASSERT_EQ(component.Load(path.substr(0, path.find('['))), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    const unsigned char* pixel = picture.at(8, 8);
    EXPECT_TRUE(Near(pixel, kSrgb, 6)) << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
  }
}

TEST(GflaxColour, BrokenProfileIsIgnored) {
  VImage image = Solid(16, 16, {kSrgb[0], kSrgb[1], kSrgb[2]}).copy();
  std::string junk(600, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = char(i * 37 + 11);
  image.set(VIPS_META_ICC_NAME, nullptr, junk.data(), junk.size());
  TempDir dir;
  for (const char* suffix : {".jpg", ".tif"}) {
    SCOPED_TRACE(suffix);
    const std::string path = dir.path("junk") + suffix;
    image.write_to_file(path.c_str());
    Component component;
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_TRUE(Near(picture.at(8, 8), kSrgb, 6));
  }
}

TEST(GflaxColour, NoProfileIsTakenAsSrgb) {
  TempDir dir;
  const std::string path = dir.path("plain.png");
  Solid(16, 16, {kSrgb[0], kSrgb[1], kSrgb[2]}).write_to_file(path.c_str());
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_TRUE(Near(picture.at(8, 8), kSrgb, 0));
}

// An SVG may point at other files; none of them may be read, however it names them.
TEST(GflaxSvg, ExternalResourcesAreNotLoaded) {
  TempDir dir;
  const std::string red = dir.path("red.png");
  Solid(32, 32, {255, 0, 0}).write_to_file(red.c_str());
  const std::string refs[] = {"red.png", "file://" + red, red};
  for (const std::string& ref : refs) {
    SCOPED_TRACE(ref);
    const std::string svg = dir.path("refers.svg");
    WriteBytes(svg,
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
               " width='32' height='32'><rect width='32' height='32' fill='rgb(40,110,200)'/>"
               "<image width='32' height='32' xlink:href='" + ref + "'/></svg>");
    Component component;
    ASSERT_EQ(component.Load(svg), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_TRUE(Near(picture.at(16, 16), kGround, 2))
        << int(picture.at(16, 16)[0]) << "," << int(picture.at(16, 16)[1]);
  }
}

}  // namespace
}  // namespace gflax_test
