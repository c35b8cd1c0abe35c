#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

// After a failed load nothing is held: no picture, no tags, no turns.
void ExpectNothingHeld(Component& component) {
  Picture picture;
  EXPECT_NE(component.Take(picture), 0);
  EXPECT_EQ(picture->pixels, nullptr);
  std::string text;
  EXPECT_NE(component.Exif(274, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_NE(component.Rotate(90), 0);
}

std::string RandomBytes(size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = char(random());
  return bytes;
}

TEST(GflaxFailure, UnreadableFilesFailAndDropThePreviousPicture) {
  TempDir dir;
  const std::string good = dir.path("good.png");
  Marked(16, 16).write_to_file(good.c_str());
  WriteBytes(dir.path("empty.jpg"), "");
  WriteBytes(dir.path("random.jpg"), RandomBytes(4096));
  WriteBytes(dir.path("magic.jpg"), "\xff\xd8\xff");  // a JPEG's first bytes and no more
  WriteBytes(dir.path("huge.png"), PngClaiming(65535, 65535));
  WriteBytes(dir.path("huge.gif"), GifClaiming(65535, 65535));
  ASSERT_EQ(mkdir(dir.path("folder.jpg").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.path("fifo.jpg").c_str(), 0600), 0);  // no writer: opening must not wait
  {
    // Past the size limit; sparse, so it costs no disc space.
    const int fd = open(dir.path("over.jpg").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 30) + 1), 0);
    close(fd);
  }
  for (const char* name : {"empty.jpg", "random.jpg", "magic.jpg", "huge.png", "huge.gif",
                           "folder.jpg", "fifo.jpg", "over.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    Component component;
    ASSERT_EQ(component.Load(good), 0);
    EXPECT_NE(component.Load(dir.path(name)), 0);
    ExpectNothingHeld(component);
  }
}

TEST(GflaxFailure, TruncatedFilesNeverCrash) {
  TempDir dir;
  const std::string jpeg = dir.path("whole.jpg");
  const std::string png = dir.path("whole.png");
  Marked(400, 300).write_to_file(jpeg.c_str());
  Marked(400, 300).write_to_file(png.c_str());
  for (const std::string& whole : {jpeg, png}) {
    const std::string bytes = ReadBytes(whole);
    for (size_t keep : {size_t{20}, bytes.size() / 3, bytes.size() - 2}) {
      SCOPED_TRACE(testing::Message() << whole << " cut to " << keep);
      const std::string cut = whole + ".cut";
      WriteBytes(cut, bytes.substr(0, keep));
      Component component;
      if (component.Load(cut) != 0) {
        ExpectNothingHeld(component);
        continue;
      }
      // A partial picture is fine, at its full size.
      Picture picture;
      ASSERT_EQ(component.Take(picture), 0);
      EXPECT_EQ(picture->width, 400);
      EXPECT_EQ(picture->height, 300);
    }
  }
}

struct CutCase {
  size_t keep;  // bytes left of the file; past the end of the header's first read but one
  int box_width, box_height;
  int degrees;
  int width, height;
};

// A JPEG is read on from its file while the picture is handed over; a file cut short meanwhile
// ends the picture early, at its size, without a fault or a wait.
TEST(GflaxFailure, FileCutShortAfterLoadStillDecodes) {
  TempDir dir;
  const std::string path = dir.path("grain.jpg");
  StartVips();
  VImage grain =
      (VImage::gaussnoise(1200, 800, VImage::option()->set("sigma", 60.0)->set("seed", 7)) + 128)
          .cast(VIPS_FORMAT_UCHAR);
  grain = VImage::bandjoin({grain, grain.rot(VIPS_ANGLE_D180), grain.fliphor()})
              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const CutCase cases[] = {
      {0, 0, 0, 0, 1200, 800},           {1000, 300, 300, 90, 200, 300},
      {100000, 0, 0, 270, 800, 1200},    {100000, 500, 500, 0, 500, 333},
      {400000, 700, 700, 180, 700, 467},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cut to " << c.keep << ", box " << c.box_width << "x"
                                    << c.box_height << ", " << c.degrees << " degrees");
    grain.write_to_file((path + "[Q=90]").c_str());
    ASSERT_GT(ReadBytes(path).size(), size_t{512} << 10) << "too short to be read in one go";
    Component component;
    component.Box(c.box_width, c.box_height);
    ASSERT_EQ(component.Load(path), 0);
    if (c.degrees != 0) {
      ASSERT_EQ(component.Rotate(c.degrees), 0);
    }
    ASSERT_EQ(truncate(path.c_str(), off_t(c.keep)), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture.Rgba(c.width - 1, c.height - 1)[3], 255);
  }
}

// What the program does to a decode nobody waits for any more: once cancelled, the load or the
// hand-over under way gives up (9), and the instance works again when let.
TEST(GflaxFailure, CancelledDecodesGiveUpUntilLetGo) {
  TempDir dir;
  StartVips();
  const std::string jpeg = dir.path("a.jpg"), png = dir.path("b.png");
  VImage::black(1200, 800, VImage::option()->set("bands", 3)).write_to_file(jpeg.c_str());
  VImage::black(120, 80, VImage::option()->set("bands", 3)).write_to_file(png.c_str());
  constexpr int kCancelled = GFLAX_CANCELLED;
  for (const std::string& path : {jpeg, png}) {
    SCOPED_TRACE(path);
    Component component;
    component.Box(600, 600);
    // Cancelled between the load and the hand-over.
    ASSERT_EQ(component.Load(path), 0);
    component.Cancel(true);
    Picture given_up;
    if (path == jpeg) {
      EXPECT_EQ(component.Take(given_up), kCancelled);  // the JPEG decodes at the hand-over
      EXPECT_EQ(given_up->pixels, nullptr);
    }
    EXPECT_EQ(component.Load(path), kCancelled);
    component.Cancel(false);
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_NE(picture->pixels, nullptr);
  }
}

// Formats that only libvips' untrusted loaders read (ImageMagick's above all) are not read at
// all: the same picture as a PNG is.
TEST(GflaxFailure, FormatsOnlyUntrustedLoadersReadAreUnknown) {
  TempDir dir;
  const std::string png = dir.path("picture.png");
  Marked(16, 16).write_to_file(png.c_str());
  Component component;
  ASSERT_EQ(component.Load(png), 0);
  WriteBytes(dir.path("by-hand.ppm"), std::string("P6\n1 1\n255\n\xff\x00\x00", 14));
  std::vector<std::string> names = {"by-hand.ppm"};
  for (const char* format : {"tga", "pcx", "ppm", "xpm", "sgi"}) {
    names.push_back(std::string("picture.") + format);
    const std::string command = "convert " + png + " " + dir.path(names.back());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(component.Load(dir.path(name)), GFLAX_UNKNOWN_FORMAT);
    ExpectNothingHeld(component);
  }
}

TEST(GflaxFailure, NullArguments) {
  Component component;
  EXPECT_NE(component.Load(std::string()), 0);
  const gflax_module* module = Module();
  EXPECT_NE(module->load_bitmap(nullptr, "x"), 0);
  char text[8];
  std::string text_of_no_picture;
  EXPECT_EQ(module->exif_get_by_id(nullptr, 274, text, sizeof text), -GFLAX_BAD_ARGUMENT);
  EXPECT_EQ(component.Exif(274, text_of_no_picture), -GFLAX_NO_PICTURE);
  EXPECT_EQ(module->exif_get_by_id(nullptr, 274, nullptr, 1), -GFLAX_BAD_ARGUMENT);
  EXPECT_NE(module->rotate(nullptr, 90), 0);
  gflax_picture picture;
  EXPECT_NE(module->get_picture(nullptr, &picture), 0);
}

}  // namespace
}  // namespace gflax_test
