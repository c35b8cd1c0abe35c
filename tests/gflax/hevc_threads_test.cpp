// The component's threaded HEVC decoder against libheif's own, on the same files.
#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <vips/vips8>

#include "gflax/heif_decoders.h"
#include "gflax/hevc_threads.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

using Planes = std::vector<std::vector<unsigned char>>;

// Every plane of the file's primary picture as libheif decodes it now, in the file's chroma.
Planes Decoded(const std::string& path, heif_chroma chroma) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  Planes planes;
  heif_error error = heif_context_read_from_file(context, path.c_str(), nullptr);
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context, &handle);
  if (error.code == heif_error_Ok) {
    error = heif_decode_image(handle, &image, heif_colorspace_YCbCr, chroma, nullptr);
  }
  if (error.code != heif_error_Ok) ADD_FAILURE() << error.message;
  if (error.code == heif_error_Ok) {
    for (const heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
      if (!heif_image_has_channel(image, channel)) continue;
      const int width = heif_image_get_width(image, channel);
      const int height = heif_image_get_height(image, channel);
      const int bytes = (heif_image_get_bits_per_pixel_range(image, channel) + 7) / 8;
      int stride = 0;
      const std::uint8_t* from = heif_image_get_plane_readonly(image, channel, &stride);
      std::vector<unsigned char>& plane = planes.emplace_back();
      for (int y = 0; y < height; ++y) {
        plane.insert(plane.end(), from + std::size_t(y) * stride,
                     from + std::size_t(y) * stride + std::size_t(width) * bytes);
      }
    }
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return planes;
}

// Wavefront rows decoded on several threads come out as libheif's own decoder makes them, to the
// last sample: cropped alike at odd sizes, for grey pictures, full chroma and ten bits too. A
// grid's tile goes through libheif's conversion by the colours the stream describes, so these
// must come with the planes as well.
TEST(GflaxHevcThreads, DecodesAsLibheifDoes) {
  StartVips();
  TempDir dir;
  // Detail everywhere, so that no block is flat and the rows depend on each other; the noise
  // lies around 128, and is the same in every run.
  const VImage noise =
      VImage::gaussnoise(643, 643, VImage::option()->set("sigma", 60.0)->set("seed", 7))
          .copy_memory();
  const VImage colour =
      (noise.bandjoin(noise.rot90())
           .bandjoin(noise.flip(VIPS_DIRECTION_VERTICAL))
           .extract_area(0, 0, 481, 481))
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const struct {
    const char* name;
    VImage picture;
    heif_chroma chroma;
    int bits;
  } cases[] = {
      {"colour.heic", colour, heif_chroma_420, 8},
      {"odd.heic", colour.extract_area(0, 0, 333, 211), heif_chroma_420, 8},
      {"grey.heic", noise.cast(VIPS_FORMAT_UCHAR).extract_area(0, 0, 301, 257), heif_chroma_420, 8},
      {"full-chroma.heic", colour, heif_chroma_444, 8},
      {"deep.heic", colour.extract_area(0, 0, 255, 129), heif_chroma_420, 10},
  };
  // libheif takes the decoder of the highest priority, so its own decodes first.
  std::vector<Planes> own;
  for (const auto& c : cases) {
    try {
      c.picture.heifsave(
          dir.path(c.name).c_str(),
          VImage::option()
              ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
              ->set("Q", 80)
              ->set("bitdepth", c.bits)
              ->set("subsample_mode", c.chroma == heif_chroma_444 ? VIPS_FOREIGN_SUBSAMPLE_OFF
                                                                  : VIPS_FOREIGN_SUBSAMPLE_AUTO));
    } catch (const vips::VError& error) {
      vips_error_clear();
      GTEST_SKIP() << "this libvips cannot write HEIC: " << error.what();
    }
    own.push_back(Decoded(dir.path(c.name), c.chroma));
  }
  ASSERT_TRUE(gflax::UseThreadedHevc(4));
  const heif_decoder_descriptor* descriptors[16] = {};
  const int count = heif_get_decoder_descriptors(heif_compression_HEVC, descriptors, 16);
  bool listed = false;
  for (int i = 0; i < count; ++i) {
    listed |= std::strcmp(heif_decoder_descriptor_get_id_name(descriptors[i]), "avcodec-hevc") == 0;
  }
  ASSERT_TRUE(listed);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Planes threaded = Decoded(dir.path(cases[i].name), cases[i].chroma);
    ASSERT_EQ(own[i].size(), 3U);
    ASSERT_EQ(threaded.size(), own[i].size());
    for (std::size_t plane = 0; plane < own[i].size(); ++plane) {
      EXPECT_TRUE(threaded[plane] == own[i][plane]) << "plane " << plane;
    }
  }
}

// A grid's tiles decode several at once; together they keep to the one budget.
TEST(GflaxThreadShare, DecodesUnderWaySplitTheBudget) {
  const gflax::ThreadShare first(8);
  EXPECT_EQ(first.threads(), 8);
  {
    const gflax::ThreadShare second(8);
    EXPECT_EQ(second.threads(), 4);
    const gflax::ThreadShare third(8);
    EXPECT_EQ(third.threads(), 2);
    const gflax::ThreadShare fourth(2);
    EXPECT_EQ(fourth.threads(), 1);  // never none
  }
  EXPECT_EQ(gflax::ThreadShare(8).threads(), 4);
}

}  // namespace
}  // namespace gflax_test
