// The component's still-frame AV1 decoder against libheif's own, on the same files.
#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <vips/vips8>

#include "gflax/av1_still.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

// The file's primary picture as libheif makes it RGBA, alpha and colour profile applied.
std::vector<unsigned char> Decoded(const std::string& path) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  std::vector<unsigned char> pixels;
  heif_error error = heif_context_read_from_file(context, path.c_str(), nullptr);
  if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(context, &handle);
  if (error.code == heif_error_Ok) {
    error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr);
  }
  if (error.code != heif_error_Ok) ADD_FAILURE() << error.message;
  if (error.code == heif_error_Ok) {
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* from =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
      pixels.insert(pixels.end(), from + std::size_t(y) * stride,
                    from + std::size_t(y) * stride + std::size_t(width) * 4);
    }
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return pixels;
}

// A still frame decoded on a few threads with one frame in flight comes out as libheif's own
// dav1d decoder makes it, to the last sample, in 4:2:0 and 4:4:4, at odd sizes, with alpha.
TEST(GflaxStillAv1, DecodesAsLibheifDoes) {
  StartVips();
  TempDir dir;
  const VImage noise =
      VImage::gaussnoise(643, 643, VImage::option()->set("sigma", 60.0)->set("seed", 7))
          .copy_memory();
  const VImage colour =
      (noise.bandjoin(noise.rot90()).bandjoin(noise.flip(VIPS_DIRECTION_VERTICAL)))
          .extract_area(0, 0, 481, 361)
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const struct {
    const char* name;
    VImage picture;
    const char* options;
  } cases[] = {
      {"colour.avif", colour, "[Q=70,subsample_mode=on]"},
      {"odd.avif", colour.extract_area(0, 0, 333, 211), "[Q=70,subsample_mode=on]"},
      {"full.avif", colour, "[Q=92,subsample_mode=off]"},
      {"alpha.avif", colour.bandjoin(noise.extract_area(0, 0, 481, 361).cast(VIPS_FORMAT_UCHAR)),
       "[Q=70]"},
  };
  // libheif takes the decoder of the highest priority, so its own decodes first.
  std::vector<std::vector<unsigned char>> own;
  for (const auto& c : cases) {
    try {
      c.picture.write_to_file((dir.path(c.name) + c.options).c_str());
    } catch (const vips::VError& error) {
      vips_error_clear();
      GTEST_SKIP() << "this libvips cannot write AVIF: " << error.what();
    }
    own.push_back(Decoded(dir.path(c.name)));
  }
  ASSERT_TRUE(gflax::UseStillAv1(3));
  const heif_decoder_descriptor* descriptors[16] = {};
  const int count = heif_get_decoder_descriptors(heif_compression_AV1, descriptors, 16);
  bool listed = false;
  for (int i = 0; i < count; ++i) {
    listed |= std::strcmp(heif_decoder_descriptor_get_id_name(descriptors[i]), "dav1d-still") == 0;
  }
  ASSERT_TRUE(listed);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_FALSE(own[i].empty());
    EXPECT_TRUE(Decoded(dir.path(cases[i].name)) == own[i]);
  }
}

}  // namespace
}  // namespace gflax_test
