// Large PNGs read by libvips from their descriptor as it decodes, in this process: what they give
// is what the same bytes give from memory.
#include <gtest/gtest.h>

#include <string>

#include "gflax/file_bytes.h"
#include "gflax/helper_decode.h"
#include "gflax/status.h"
#include "gflax/vips_runtime.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

// Noise, so that the file is large and any byte read from the wrong place shows.
std::string NoisyPng(int width, int height, int bands, bool interlace, bool sixteen) {
  StartVips();
  VImage picture =
      VImage::gaussnoise(width, height, VImage::option()->set("sigma", 40.0)->set("seed", 7));
  if (bands > 1) picture = picture.bandjoin({picture.rot180()});
  if (bands > 2) picture = picture.bandjoin({picture.flip(VIPS_DIRECTION_VERTICAL)});
  if (bands > 3) picture = picture.bandjoin({picture.extract_band(0) * 0.5 + 100});
  picture = sixteen ? (picture * 256).cast(VIPS_FORMAT_USHORT) : picture.cast(VIPS_FORMAT_UCHAR);
  if (sixteen)
    picture = picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  void* data = nullptr;
  size_t size = 0;
  picture.write_to_buffer(".png", &data, &size,
                          VImage::option()->set("interlace", interlace)->set("compression", 1));
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

TEST(GflaxLargeFiles, APngReadFromItsFileGivesWhatItsBytesGive) {
  struct Case {
    const char* name;
    int width, height, bands;
    bool interlace, sixteen;
    double cut;  // the share of the file kept
  };
  const Case cases[] = {
      {"RGB", 1500, 1100, 3, false, false, 1.0},
      {"RGBA, interlaced", 900, 700, 4, true, false, 1.0},
      {"16-bit RGB", 800, 600, 3, false, true, 1.0},
      {"cut short", 1500, 1100, 3, false, false, 0.5},
  };
  ASSERT_TRUE(gflax::StartVips());
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string png = NoisyPng(c.width, c.height, c.bands, c.interlace, c.sixteen);
    png.resize(size_t(double(png.size()) * c.cut));
    ASSERT_GT(png.size(), size_t{64} << 10) << "small enough to be read whole";
    const std::string path = dir.path("large.png");
    WriteBytes(path, png);
    gflax::VipsPicture from_memory, from_file;
    const gflax::Status memory =
        gflax::DecodeOther(reinterpret_cast<const unsigned char*>(png.data()), png.size(), 1000,
                           1000, false, from_memory);
    std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
    ASSERT_TRUE(file);
    const gflax::Status read =
        gflax::DecodeOtherFile(file->fd(), file->size(), 1000, 1000, false, from_file);
    ASSERT_EQ(read, memory);
    if (memory != gflax::Status::kOk) continue;
    ExpectSamePicture(from_memory, from_file);
  }
}

// A file whose claim passes the limit is refused from its first chunk, as from memory.
TEST(GflaxLargeFiles, APngThatClaimsTooMuchIsRefusedBeforeItIsRead) {
  ASSERT_TRUE(gflax::StartVips());
  TempDir dir;
  std::string png = PngClaiming(60000, 60000);
  png += std::string((size_t{64} << 10) + 1, '\0');  // past what is read whole
  const std::string path = dir.path("claims.png");
  WriteBytes(path, png);
  std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
  ASSERT_TRUE(file);
  gflax::VipsPicture picture;
  EXPECT_EQ(gflax::DecodeOtherFile(file->fd(), file->size(), 1000, 1000, false, picture),
            gflax::Status::kTooLarge);
}

}  // namespace
}  // namespace gflax_test
