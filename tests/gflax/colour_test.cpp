/*
 * Writes pictures with libvips or byte by byte, loads them through the component and compares
 * single pixels with a colour known beforehand. The raster tests share one sRGB colour: stored as
 * Display P3 it has to come back converted, and with an unusable profile or none it has to come
 * back as stored. The SVG test uses the same path, Load, then Take, then reading pixels, to show
 * that a picture referred to is not drawn. Load and Take are asserted to return 0 first, since the
 * pixels mean nothing otherwise.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

constexpr unsigned char kSrgb[3] = {180, 60, 40};

// The sRGB colour kSrgb, stored as Display P3 values with the P3 profile embedded.
VImage InDisplayP3(int width = 16, int height = 16) {
  VImage srgb = Solid(width, height, {kSrgb[0], kSrgb[1], kSrgb[2]});
  // With "embedded" false the input is read as plain sRGB through the named profile; the transform
  // then attaches the P3 profile to its result, which the savers write out.
  return srgb.icc_transform("p3",
                            VImage::option()->set("input_profile", "srgb")->set("embedded", false));
}

TEST(GflaxColour, EmbeddedProfileConvertsToSrgb) {
  VImage p3;
  try {
    p3 = InDisplayP3();
  } catch (const vips::VError& error) {
    // Drops the message from libvips's process-wide error buffer, so that it does not turn up in a
    // later failure's text.
    vips_error_clear();
    GTEST_SKIP() << "this libvips has no Display P3 profile: " << error.what();
  }
  ASSERT_NE(p3.get_typeof(VIPS_META_ICC_NAME), 0u);
  // Shown unconverted, the stored values would be visibly off.
  const std::vector<double> stored = p3(0, 0);
  // A sum above 12 over two channels means that at least one is off by more than 6, the tolerance
  // used below; offsets of 6 and 6 would give only 12.
  ASSERT_GT(std::abs(stored[0] - kSrgb[0]) + std::abs(stored[1] - kSrgb[1]), 12.0);
  TempDir dir;
  for (const char* suffix :
       {".png", ".tif", ".jpg[Q=98]", ".webp[lossless]", ".heic[Q=98]", ".avif[Q=98]"}) {
    SCOPED_TRACE(suffix);
    const std::string path = dir.path("p3") + suffix;
    p3.write_to_file(path.c_str());
    Component component;
    // The bracketed part is save options for libvips, not part of the file's name: "p3.jpg[Q=98]"
    // is written to "p3.jpg". Without a bracket, find gives npos and substr keeps the whole path.
    ASSERT_EQ(component.Load(path.substr(0, path.find('['))), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    const unsigned char* pixel = picture.at(8, 8);
    EXPECT_TRUE(Near(pixel, kSrgb, 6))
        << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
  }
  // Larger than a window, converted in bands side by side: every band, to the last row.
  const std::string large = dir.path("p3-large.png");
  InDisplayP3(2100, 1500).write_to_file(large.c_str());
  Component component;
  ASSERT_EQ(component.Load(large), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  ASSERT_EQ(picture->height, 1500);
  // Rows on both sides of a third and of half the height, where a seam between bands could show,
  // and the last row; x = 2099 is the last column.
  for (const int y : {0, 499, 500, 749, 750, 1000, 1499}) {
    const unsigned char* pixel = picture.at(2099, y);
    EXPECT_TRUE(Near(pixel, kSrgb, 6))
        << "row " << y << ": " << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
  }
}

// The JPEG with an ICC segment of the given bytes put in right after its start marker.
std::string JpegWithProfileSegment(const VImage& image, const std::string& profile) {
  // The strip option leaves out the image's own metadata, so the segment added below is the only
  // profile in the file.
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(".jpg[strip]", &buffer, &size);
  const std::string jpeg(static_cast<const char*>(buffer), size);
  g_free(buffer);
  // The explicit length of 14 keeps the zero byte inside the literal: twelve bytes of identifier
  // with its terminator, then chunk number 1 of 1.
  const std::string body = std::string("ICC_PROFILE\0\x01\x01", 14) + profile;
  // A JPEG segment's length counts its own two bytes and is stored high byte first: a 600-byte
  // profile gives 616, written as 02 68. It has to fit 16 bits, so the profile can be at most
  // 65519 bytes.
  const size_t length = body.size() + 2;
  const std::string segment = std::string("\xff\xe2") + char(length >> 8) + char(length & 0xff);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

std::string Junk(size_t size) {
  std::string junk(size, '\0');
  // Repeatable bytes, wrapping at 256: 11, 48, 85 and so on.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = char(i * 37 + 11);
  return junk;
}

TEST(GflaxColour, UnusableProfileIsIgnored) {
  const VImage image = Solid(16, 16, {kSrgb[0], kSrgb[1], kSrgb[2]});
  TempDir dir;
  WriteBytes(dir.path("junk.jpg"), JpegWithProfileSegment(image, Junk(600)));
  // A header that promises far more profile than there is.
  std::string cut = Junk(200);
  cut.replace(0, 4, "\0\0\x10\0");
  cut.replace(36, 4, "acsp");
  WriteBytes(dir.path("cut.jpg"), JpegWithProfileSegment(image, cut));
  VImage tagged = image.copy();
  const std::string junk = Junk(600);
  vips_image_set_blob_copy(tagged.get_image(), VIPS_META_ICC_NAME, junk.data(), junk.size());
  tagged.write_to_file(dir.path("junk.tif").c_str());
  // A sound profile for the wrong kind of picture.
  VipsBlob* cmyk = nullptr;
  ASSERT_EQ(vips_profile_load("cmyk", &cmyk, nullptr), 0);
  size_t length = 0;
  const void* data = vips_blob_get(cmyk, &length);
  VImage mismatched = image.copy();
  vips_image_set_blob_copy(mismatched.get_image(), VIPS_META_ICC_NAME, data, length);
  // The image holds its own copy by now. Released any earlier, the blob would leave data dangling.
  vips_area_unref(VIPS_AREA(cmyk));
  mismatched.write_to_file(dir.path("cmyk-profile.tif").c_str());
  for (const char* name : {"junk.jpg", "cut.jpg", "junk.tif", "cmyk-profile.tif"}) {
    SCOPED_TRACE(name);
    const VImage written = VImage::new_from_file(dir.path(name).c_str());
    // Had a saver dropped the profile, the checks below would pass without testing anything.
    ASSERT_NE(written.get_typeof(VIPS_META_ICC_NAME), 0u) << "the fixture lost its profile";
    Component component;
    ASSERT_EQ(component.Load(dir.path(name)), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_TRUE(Near(picture.at(8, 8), kSrgb, 6))
        << int(picture.at(8, 8)[0]) << "," << int(picture.at(8, 8)[1]) << ","
        << int(picture.at(8, 8)[2]);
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
  // Tolerance 0: PNG is lossless and no conversion applies, so the stored values must come back
  // exactly.
  EXPECT_TRUE(Near(picture.at(8, 8), kSrgb, 0));
}

// An SVG may point at other files; none of them may be read, however it names them.
TEST(GflaxSvg, ExternalResourcesAreNotLoaded) {
  TempDir dir;
  const std::string red = dir.path("red.png");
  Solid(32, 32, {255, 0, 0}).write_to_file(red.c_str());
  // A relative name, a file URL and an absolute path, all to a picture that exists, so a missing
  // file cannot be why it is not drawn.
  const std::string refs[] = {"red.png", "file://" + red, red};
  for (const std::string& ref : refs) {
    SCOPED_TRACE(ref);
    const std::string svg = dir.path("refers.svg");
    WriteBytes(svg,
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
               " width='32' height='32'><rect width='32' height='32' fill='rgb(40,110,200)'/>"
               "<image width='32' height='32' xlink:href='" +
                   ref + "'/></svg>");
    Component component;
    ASSERT_EQ(component.Load(svg), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    // The image element comes after the rectangle and covers it, so a loaded reference would turn
    // the centre red.
    EXPECT_TRUE(Near(picture.at(16, 16), kGround, 2))
        << int(picture.at(16, 16)[0]) << "," << int(picture.at(16, 16)[1]);
  }
}

}  // namespace
}  // namespace gflax_test
