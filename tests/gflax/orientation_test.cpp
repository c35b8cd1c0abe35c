/*
 * Checks how the component handles EXIF tags and turns of a picture. Tests write small pictures
 * with a mark in the top-left corner into a temporary directory, load them through a component,
 * then read tags as text or take the decoded picture. Which corner holds the mark afterwards,
 * together with the width and height, tells the turn that was applied. Calls go in a fixed order:
 * layout and box before the load, turns between the load and the taking of the picture.
 */
#include <gtest/gtest.h>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

constexpr int kOrientationTag = 274;

// A photo as a camera stores it: the upright scene turned against its orientation tag.
std::string WriteTagged(const TempDir& dir, int orientation, int width = 48, int height = 32) {
  // The pixels get the inverse of the turn a viewer would make, so 48 x 32 under tag 6 is stored
  // as 32 x 48 with the mark at the bottom left. Only 1, 3, 6 and 8 are covered; a mirrored
  // orientation would get its tag but unturned pixels.
  VImage stored = Marked(width, height);
  if (orientation == 3) stored = stored.rot(VIPS_ANGLE_D180);
  if (orientation == 6) stored = stored.rot(VIPS_ANGLE_D270);  // shown after a clockwise turn
  if (orientation == 8) stored = stored.rot(VIPS_ANGLE_D90);
  // Metadata is set on a copy, since libvips may share an image between operations.
  stored = stored.copy();
  stored.set("orientation", orientation);
  const std::string path = dir.path("tagged" + std::to_string(orientation) + ".jpg");
  stored.write_to_file(path.c_str());
  return path;
}

TEST(GflaxOrientation, TextOfTheTag) {
  TempDir dir;
  for (int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    Component component;
    ASSERT_EQ(component.Load(WriteTagged(dir, orientation)), 0);
    std::string text;
    EXPECT_EQ(component.Exif(kOrientationTag, text), 0);
    EXPECT_EQ(text, std::to_string(orientation));
  }
}

TEST(GflaxOrientation, EmptyWithoutTag) {
  TempDir dir;
  const std::string bare_jpeg = dir.path("bare.jpg");
  // The strip option drops the metadata on saving, so the JPEG carries no orientation.
  Marked(48, 32).write_to_file((bare_jpeg + "[strip]").c_str());
  const std::string png = dir.path("bare.png");
  Marked(48, 32).write_to_file(png.c_str());
  for (const std::string& path : {bare_jpeg, png}) {
    SCOPED_TRACE(path);
    Component component;
    ASSERT_EQ(component.Load(path), 0);
    // Starts non-empty, so that the check below proves the call cleared it: a missing tag is a
    // success with empty text, not an error.
    std::string text = "x";
    EXPECT_EQ(component.Exif(kOrientationTag, text), 0);
    EXPECT_EQ(text, "");
  }
}

TEST(GflaxOrientation, NeverTurnedWhileDecoding) {
  TempDir dir;
  Component component;
  ASSERT_EQ(component.Load(WriteTagged(dir, 6)), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  // The stored size, not the upright 48 x 32: the tag is reported but leaves the pixels alone, so
  // the caller has to ask for the turn.
  EXPECT_EQ(picture->width, 32);
  EXPECT_EQ(picture->height, 48);
  EXPECT_EQ(MarkedCorner(picture), Corner::kBottomLeft) << Name(MarkedCorner(picture));
}

TEST(GflaxExif, OtherTagsAsText) {
  TempDir dir;
  VImage image = Marked(48, 32).copy();
  image.set("exif-ifd0-Make", "Acme Optics");
  image.set("exif-ifd2-ExposureTime", "1/100");
  image.set("exif-ifd2-DateTimeOriginal", "2021:05:06 07:08:09");
  const std::string path = dir.path("exif.jpg");
  image.write_to_file(path.c_str());
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  const struct {
    int tag;
    const char* text;
  } cases[] = {
      {271, "Acme Optics"}, {36867, "2021:05:06 07:08:09"}, {33434, "1/100"}, {272, ""}, {-1, ""},
      {70000, ""}};
  // A tag the file lacks (272) and numbers outside the 16 bits of a tag (-1, 70000) give success
  // and empty text alike.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    std::string text;
    EXPECT_EQ(component.Exif(c.tag, text), 0);
    EXPECT_EQ(text, c.text);
  }
  // A value that does not fit is not cut short; its length is told, as snprintf does.
  std::string cut;
  // The text has 11 characters and needs 12 bytes with its terminator, so a size of 11 is one
  // short and returns the length, while 12 returns 0.
  EXPECT_EQ(component.Exif(271, cut, 11), 11);
  EXPECT_EQ(cut, "");
  EXPECT_EQ(Module()->exif_get_by_id(component.self(), 271, nullptr, 0), 11);
  EXPECT_EQ(component.Exif(271, cut, 12), 0);
  EXPECT_EQ(cut, "Acme Optics");
}

struct TurnCase {
  // Counter-clockwise: 90 takes the top-left mark to the bottom left.
  int degrees;
  int layout;
  Corner corner;  // where the top-left mark ends
  int width, height;
};

// Reduced to 480 x 320 by the decoder, shrunk the rest of the way to the fit of the picture the
// way it is shown, and turned, in one go.
TEST(GflaxRotate, CounterClockwiseAtTheFit) {
  TempDir dir;
  const std::string path = dir.path("upright.jpg");
  Marked(960, 640).write_to_file(path.c_str());
  const TurnCase cases[] = {
      {0, GFLAX_LAYOUT_RGBA, Corner::kTopLeft, 250, 167},
      {90, GFLAX_LAYOUT_RGBA, Corner::kBottomLeft, 167, 250},
      {180, GFLAX_LAYOUT_RGBA, Corner::kBottomRight, 250, 167},
      {270, GFLAX_LAYOUT_RGBA, Corner::kTopRight, 167, 250},
      {0, GFLAX_LAYOUT_NATIVE, Corner::kTopLeft, 250, 167},
      {90, GFLAX_LAYOUT_NATIVE, Corner::kBottomLeft, 167, 250},
      {180, GFLAX_LAYOUT_NATIVE, Corner::kBottomRight, 250, 167},
      {270, GFLAX_LAYOUT_NATIVE, Corner::kTopRight, 167, 250},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees, layout " << c.layout);
    Component component;
    ASSERT_EQ(component.Layout(c.layout), 0);
    component.Box(250, 250);
    ASSERT_EQ(component.Load(path), 0);
    // A turn by 0 is refused as an angle, so the upright cases make no call.
    if (c.degrees != 0) {
      ASSERT_EQ(component.Rotate(c.degrees), 0);
    }
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    // Quarter turns swap the natural size too, which stays that of the full picture, not of the
    // 250 box: 640 x 960 for 90 and 270.
    const bool sideways = c.degrees % 180 != 0;
    EXPECT_EQ(picture->natural_width, sideways ? 640 : 960);
    EXPECT_EQ(picture->natural_height, sideways ? 960 : 640);
    EXPECT_EQ(MarkedCorner(picture), c.corner) << Name(MarkedCorner(picture));
    // The mark is a quarter of each side, shrunk with the rest: its edge stays where it was.
    const bool right = c.corner == Corner::kTopRight || c.corner == Corner::kBottomRight;
    const bool bottom = c.corner == Corner::kBottomLeft || c.corner == Corner::kBottomRight;
    // Samples two pixels either side of the mark's edge, clear of the blended columns. At width
    // 250 a quarter is 62: a mark on the left is probed at 60 and 64, one on the right at 189 and
    // 185.
    const int inside_x = right ? c.width - 1 - c.width / 4 + 2 : c.width / 4 - 2;
    const int outside_x = right ? c.width - 1 - c.width / 4 - 2 : c.width / 4 + 2;
    const int y = bottom ? c.height - 2 : 1;
    EXPECT_TRUE(Near(picture.Rgba(inside_x, y).data(), kMark, 12));
    EXPECT_TRUE(Near(picture.Rgba(outside_x, y).data(), kGround, 12));
    EXPECT_EQ(picture.Rgba(c.width / 2, c.height / 2)[3], 255);
  }
}

TEST(GflaxRotate, TurnsAddUp) {
  TempDir dir;
  const std::string path = dir.path("upright.png");
  Marked(48, 32).write_to_file(path.c_str());
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  ASSERT_EQ(component.Rotate(90), 0);
  ASSERT_EQ(component.Rotate(180), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  // 90 and 180 make 270, not just the last turn asked for.
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopRight);
  EXPECT_EQ(picture->width, 32);
}

TEST(GflaxRotate, OtherAnglesFailAndChangeNothing) {
  TempDir dir;
  const std::string path = dir.path("upright.png");
  Marked(48, 32).write_to_file(path.c_str());
  Component component;
  EXPECT_NE(component.Rotate(90), 0) << "nothing held yet";
  ASSERT_EQ(component.Load(path), 0);
  // Angles are not reduced modulo 360: -90 and 450 fail although they equal valid turns.
  for (int degrees : {0, 45, -90, 360, 450}) EXPECT_NE(component.Rotate(degrees), 0) << degrees;
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->width, 48);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
}

// The program's starting mode passes these angles for the orientation tags.
TEST(GflaxRotate, StartingModeStandsTaggedPhotosUpright) {
  const struct { int orientation, degrees; } cases[] = {{3, 180}, {6, 270}, {8, 90}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    Component component;
    ASSERT_EQ(component.Load(WriteTagged(dir, c.orientation)), 0);
    ASSERT_EQ(component.Rotate(c.degrees), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->width, 48);
    EXPECT_EQ(picture->height, 32);
    EXPECT_EQ(picture->natural_width, 48);
    EXPECT_EQ(picture->natural_height, 32);
    EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft) << Name(MarkedCorner(picture));
  }
}

}  // namespace
}  // namespace gflax_test
