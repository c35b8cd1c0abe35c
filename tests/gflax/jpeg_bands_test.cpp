// A large JPEG shrunk in two bands side by side, against the same JPEG in one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "gflax/jpeg_decode.h"
#include "gflax/status.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

// Noise over a ramp: every row differs from its neighbours, so a band that starts a row early
// or late, or weighs the row at its seam wrongly, changes pixels.
std::string BusyJpeg(int width, int height, int bands, bool subsample) {
  StartVips();
  VImage picture =
      VImage::gaussnoise(width, height, VImage::option()->set("sigma", 50.0)->set("seed", 7));
  picture = (picture + VImage::xyz(width, height)[1] * (120.0 / height)).cast(VIPS_FORMAT_UCHAR);
  if (bands == 3) {
    picture = picture.bandjoin({picture.rot180(), picture.flip(VIPS_DIRECTION_HORIZONTAL)});
  }
  void* data = nullptr;
  size_t size = 0;
  picture.write_to_buffer(
      ".jpg", &data, &size,
      VImage::option()->set("Q", 90)->set(
          "subsample_mode", subsample ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF));
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

gflax::PixelBuffer Decode(const std::string& path, int box, int degrees, int threads) {
  std::optional<gflax::PictureFile> file = gflax::PictureFile::Open(path.c_str());
  if (!file) return {};
  gflax::JpegReader reader;
  if (reader.Open(*file, box, box, false, gflax::kMaxDecodedBytes) != gflax::JpegOutcome::kReady) {
    return {};
  }
  const std::atomic<bool> cancelled{false};
  return reader.Decode(degrees, cancelled, threads);
}

TEST(GflaxJpegBands, TwoBandsGiveThePixelsOfOne) {
  struct Case {
    int width, height, bands;
    bool subsample;
    int box, degrees;
    double cut;  // the share of the file kept
  };
  const Case cases[] = {
      // Decoded at full size and shrunk; odd sizes, so the seam falls inside an output row.
      {1203, 1111, 3, true, 1000, 0, 1.0},
      {1203, 1111, 3, true, 1000, 90, 1.0},
      {1203, 1111, 3, true, 1000, 180, 1.0},
      {1111, 1203, 3, true, 1000, 270, 1.0},
      // Halved by the DCT first, colour at full resolution.
      {2500, 2113, 3, false, 1000, 0, 1.0},
      {1301, 1500, 1, false, 900, 0, 1.0},
      // Reduced to a quarter by the DCT, to fewer rows than a large file gets split at.
      {2600, 1100, 3, true, 600, 0, 1.0},
      {2600, 1100, 3, true, 600, 90, 1.0},
      // Cut short inside the lower band: the rest is grey either way.
      {1203, 1111, 3, true, 1000, 0, 0.8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bands " << c.bands << " box "
                                    << c.box << " turned " << c.degrees << " cut " << c.cut);
    const std::string jpeg = BusyJpeg(c.width, c.height, c.bands, c.subsample);
    const std::string path = dir.path("busy.jpg");
    WriteBytes(path, jpeg.substr(0, size_t(double(jpeg.size()) * c.cut)));
    const gflax::PixelBuffer one = Decode(path, c.box, c.degrees, 1);
    const gflax::PixelBuffer two = Decode(path, c.box, c.degrees, 2);
    ASSERT_TRUE(one);
    EXPECT_LT(one.width(), c.degrees % 180 ? c.height : c.width) << "shrunk, as the bands are";
    ExpectSamePixels(one, two);
  }
}

TEST(GflaxJpegBands, TheLowerBandRunsOnAThreadOfItsOwn) {
  struct Case {
    int width, height, box;
  };
  const Case cases[] = {
      {2500, 2113, 1000},
      // A large file that the DCT reduces to few rows: the reading, most of the work, is the
      // whole file's all the same.
      {2600, 1100, 600},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " box " << c.box);
    const std::string path = dir.path("busy.jpg");
    WriteBytes(path, BusyJpeg(c.width, c.height, 3, true));
    const int before = Threads(getpid());
    std::atomic<bool> decoded{false};
    std::thread decode([&] {
      (void)Decode(path, c.box, 0, 2);
      decoded = true;
    });
    // The decoding thread, and the lower band's beside it while both run.
    int most = 0;
    while (!decoded) most = std::max(most, Threads(getpid()));
    decode.join();
    EXPECT_EQ(most, before + 2);
  }
}

}  // namespace
}  // namespace gflax_test
