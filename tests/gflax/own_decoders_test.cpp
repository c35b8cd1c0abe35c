// The component's own routes to the size shown, against libvips' decode and shrinking that they
// replace: HEIF and AVIF from the decoders' or libheif's planes, WebP from libwebp.
#include <libheif/heif.h>

#include <gtest/gtest.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vips/vips8>

#include "gflax/heif_decode.h"
#include "gflax/heif_decoders.h"
#include "gflax/jxl_decode.h"
#include "gflax/pixels.h"
#include "gflax/vips_runtime.h"
#include "gflax/webp_decode.h"
#include "tests/gflax/fixtures.h"

namespace gflax {
namespace {

using vips::VImage;

// Red rising to the right, green downwards, blue against both, and every colour saturated
// somewhere: channels swapped, a wrong matrix or range all move many pixels by 10 or more.
VImage Ramps(int width, int height, bool alpha) {
  const VImage xy = VImage::xyz(width, height);
  const VImage x = xy[0] * (255.0 / (width - 1));
  const VImage y = xy[1] * (255.0 / (height - 1));
  VImage rgb = x.bandjoin(y).bandjoin(255.0 - (x + y) / 2.0);
  if (alpha) rgb = rgb.bandjoin(255.0 - x);
  return rgb.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// RGB or RGBA pixels as RGBA, shrunk by libvips to their fit in the box, colour weighted by alpha.
VImage ShrunkByLibvips(VImage image, int box_width, int box_height) {
  if (image.bands() == 3) image = image.bandjoin_const({255.0});
  const lumora::geometry::Size fit =
      FitFor(image.width(), image.height(), box_width, box_height, false);
  if (fit.width >= image.width() || fit.height >= image.height()) return image.copy_memory();
  const double hscale = double(fit.width) / image.width();
  const double vscale = double(fit.height) / image.height();
  return image.premultiply()
      .resize(hscale, VImage::option()->set("vscale", vscale))
      .unpremultiply()
      .cast(VIPS_FORMAT_UCHAR)
      .copy_memory();
}

// What the picture looked like through libheif's RGB conversion and libvips' shrinking.
VImage ThroughRgb(const std::string& file, int box_width, int box_height) {
  const VImage decoded = VImage::new_from_buffer(file.data(), file.size(), "");
  return ShrunkByLibvips(ToRgba8(decoded, true).image, box_width, box_height);
}

struct Difference {
  double mean = 0;
  int most = 0;
};

// Both RGBA, straight alpha.
Difference Compare(const PixelBuffer& pixels, const VImage& expected) {
  Difference out;
  const VImage want = expected.copy_memory();
  const auto* base = static_cast<const unsigned char*>(want.data());
  long long sum = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    const unsigned char* got = pixels.row(y);
    const unsigned char* row = base + std::size_t(y) * want.width() * 4;
    for (int i = 0; i < pixels.width() * 4; ++i) {
      // Colour as it shows over the black behind: where alpha is near 0, so is it.
      const bool colour = i % 4 != 3;
      const int seen_got = colour ? (got[i] * got[i - i % 4 + 3] + 127) / 255 : got[i];
      const int seen_want = colour ? (row[i] * row[i - i % 4 + 3] + 127) / 255 : row[i];
      const int off = std::abs(seen_got - seen_want);
      sum += off;
      out.most = std::max(out.most, off);
    }
  }
  out.mean = double(sum) / (double(pixels.width()) * pixels.height() * 4);
  return out;
}

// Pictures libheif itself writes: grey with the codec's own monochrome (libvips writes colour),
// or the ramps in colour under a matrix and range of their own.
struct Written {
  bool grey = false;
  int matrix = 6;  // nclx matrix coefficients: 0 identity, 1 BT.709, 6 BT.601
  bool full_range = true;
  heif_orientation turn = heif_orientation_normal;  // written as irot and imir
};

std::string ByLibheif(int width, int height, heif_compression_format format, Written kind) {
  heif_image* image = nullptr;
  if (kind.grey) {
    heif_image_create(width, height, heif_colorspace_monochrome, heif_chroma_monochrome, &image);
    heif_image_add_plane(image, heif_channel_Y, width, height, 8);
  } else {
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  }
  int stride = 0;
  std::uint8_t* plane =
      heif_image_get_plane(image, kind.grey ? heif_channel_Y : heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = x * 255 / (width - 1), g = y * 255 / (height - 1);
      std::uint8_t* at = plane + y * stride + x * (kind.grey ? 1 : 3);
      at[0] = std::uint8_t(r);
      if (!kind.grey) at[1] = std::uint8_t(g), at[2] = std::uint8_t(255 - (r + g) / 2);
    }
  }
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(kind.matrix));
  nclx->full_range_flag = kind.full_range ? 1 : 0;
  // The picture's own profile decides how libheif turns it into Y, Cb and Cr, and is written.
  heif_image_set_nclx_color_profile(image, nclx);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->output_nclx_profile = nclx;
  options->image_orientation = kind.turn;
  std::string file;
  if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* to) {
      static_cast<std::string*>(to)->append(static_cast<const char*>(data), size);
      return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    if (heif_context_encode_image(context, image, encoder, options, nullptr).code ==
        heif_error_Ok) {
      heif_context_write(context, &writer, &file);
    }
    heif_encoder_release(encoder);
  }
  heif_encoding_options_free(options);
  heif_nclx_color_profile_free(nclx);
  heif_context_free(context);
  heif_image_release(image);
  return file;
}

// The file decoded by decode into each box, shrunk and at full size, against what expected gives
// for the box: the natural size, alpha and the pixels' size, and their colours within most off at
// the worst.
template <typename Decode, typename Expected>
void ExpectLike(const std::string& file, int width, int height, bool alpha, int most_full,
                int most_shrunk, const Decode& decode, const Expected& expected_in) {
  for (const auto& [box_width, box_height] : {std::pair{120, 120}, std::pair{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "in " << box_width << "x" << box_height);
    const VImage expected = expected_in(box_width, box_height);
    const lumora::geometry::Size fit = FitFor(width, height, box_width, box_height, false);
    VipsPicture picture;
    ASSERT_EQ(decode(reinterpret_cast<const unsigned char*>(file.data()), file.size(), fit.width,
                     fit.height, picture, PixelBuffer::Allocate),
              Status::kOk);
    EXPECT_EQ(picture.natural_width, width);
    EXPECT_EQ(picture.natural_height, height);
    EXPECT_EQ(picture.has_alpha, alpha);
    ASSERT_EQ(picture.pixels.width(), expected.width());
    ASSERT_EQ(picture.pixels.height(), expected.height());
    const Difference difference = Compare(picture.pixels, expected);
    EXPECT_LE(difference.mean, 1.0);
    EXPECT_LE(difference.most, box_width == 0 ? most_full : most_shrunk);
  }
}

// The same against libvips' route for the file.
template <typename Decode>
void ExpectLikeLibvips(const std::string& file, int width, int height, bool alpha, int most_full,
                       int most_shrunk, const Decode& decode) {
  ExpectLike(
      file, width, height, alpha, most_full, most_shrunk, decode,
      [&file](int box_width, int box_height) { return ThroughRgb(file, box_width, box_height); });
}

struct HeifCase {
  const char* name;
  VipsForeignHeifCompression compression;
  const char* options;  // heifsave's, as a string of libvips options; null: written by libheif
  bool alpha;
  Written written;
};

TEST(GflaxHeifPlanes, MatchLibheifsConversion) {
  ASSERT_TRUE(StartVips());
  constexpr auto kHevc = VIPS_FOREIGN_HEIF_COMPRESSION_HEVC;
  constexpr auto kAv1 = VIPS_FOREIGN_HEIF_COMPRESSION_AV1;
  constexpr auto kTurnedMirrored = heif_orientation_rotate_90_cw_then_flip_horizontally;
  const HeifCase cases[] = {
      {"hevc 4:2:0", kHevc, "[Q=80,subsample_mode=on]", false, {}},
      {"hevc 4:4:4", kHevc, "[Q=92,subsample_mode=off]", false, {}},
      {"hevc lossless", kHevc, "[lossless,subsample_mode=off]", false, {}},
      {"hevc grey", kHevc, nullptr, false, {.grey = true}},
      {"av1 bt.709 narrow range", kAv1, nullptr, false, {.matrix = 1, .full_range = false}},
      {"av1 identity", kAv1, nullptr, false, {.matrix = 0}},
      {"hevc 10 bits", kHevc, "[Q=70,bitdepth=10,subsample_mode=on]", false, {}},
      {"av1 4:2:0", kAv1, "[Q=80,subsample_mode=on]", false, {}},
      {"av1 4:4:4 with alpha", kAv1, "[Q=92,subsample_mode=off]", true, {}},
      {"av1 lossless", kAv1, "[lossless,subsample_mode=off]", false, {}},
      {"av1 grey", kAv1, nullptr, false, {.grey = true}},
      {"hevc turned and mirrored", kHevc, nullptr, false, {.turn = kTurnedMirrored}},
      {"av1 upside down", kAv1, nullptr, false, {.turn = heif_orientation_rotate_180}},
  };
  // Odd sides, so that the chroma planes round up and an HEVC picture is cropped from a grid of
  // one coded tile; even ones, so that it is not. Shrunk into a box, and at full size.
  for (const auto& [across, down] : {std::pair{333, 211}, std::pair{320, 208}})
    for (const HeifCase& c : cases) {
      const bool turned = c.written.turn >= heif_orientation_rotate_90_cw_then_flip_horizontally;
      const int width = turned ? down : across, height = turned ? across : down;
      std::string file;
      if (c.options == nullptr) {
        file = ByLibheif(across, down,
                         c.compression == kAv1 ? heif_compression_AV1 : heif_compression_HEVC,
                         c.written);
      } else {
        const std::string suffix =
            std::string(c.compression == kAv1 ? ".avif" : ".heic") + c.options;
        try {
          void* bytes = nullptr;
          std::size_t size = 0;
          Ramps(across, down, c.alpha).write_to_buffer(suffix.c_str(), &bytes, &size);
          file.assign(static_cast<const char*>(bytes), size);
          g_free(bytes);
        } catch (const vips::VError& error) {
          vips_error_clear();
        }
      }
      if (file.empty()) {
        ADD_FAILURE() << c.name << ": this libheif cannot write it";
        continue;
      }
      SCOPED_TRACE(testing::Message() << c.name << ", " << across << "x" << down);
      // Rounding, and where shrunk the box filter against libvips' Lanczos at the edges.
      ExpectLikeLibvips(file, width, height, c.alpha, 3, 12, DecodeHeifPlanes);
    }
}

// A phone photo's grid of tiles, cropped to the picture's size, comes whole and in place whether
// its tiles decode side by side or one after another on the caller's thread, as a picture decoded
// ahead of need has them.
TEST(GflaxHeifPlanes, AGridOfTilesComesWhole) {
  ASSERT_TRUE(StartVips());
  const VImage ramps = Ramps(700, 500, false);
  const std::string file = gflax_test::HeicGrid(ramps, 256);
  ASSERT_FALSE(file.empty()) << "this libheif cannot write HEVC";
  for (const int at_once : {1, 4}) {
    SCOPED_TRACE(testing::Message() << at_once << " tiles at once");
    UseTileThreads(at_once);
    ExpectLike(file, 700, 500, false, 8, 8, DecodeHeifPlanes, [&](int box_width, int box_height) {
      return ShrunkByLibvips(ramps, box_width, box_height);
    });
  }
  ShareDecoderThreads(1, false);  // as the helper starts
}

// The file with any colour box among its item properties renamed to a box no reader knows, so
// that the stream alone tells how the colours are coded (libheif writes an HEVC picture's
// description into its stream only, an AV1 picture's into both); empty when the file is not
// laid out as expected.
std::string WithoutColourBox(std::string file) {
  const std::size_t properties = file.find("ipco");
  if (properties == std::string::npos || properties < 4) return {};
  const auto size_at = [&](std::size_t at) {
    return std::size_t(std::uint8_t(file[at])) << 24 |
           std::size_t(std::uint8_t(file[at + 1])) << 16 |
           std::size_t(std::uint8_t(file[at + 2])) << 8 | std::size_t(std::uint8_t(file[at + 3]));
  };
  const std::size_t end = std::min(file.size(), properties - 4 + size_at(properties - 4));
  for (std::size_t at = properties + 4; at + 8 <= end;) {
    const std::size_t size = size_at(at);
    if (size < 8) return {};
    if (file.compare(at + 4, 4, "colr") == 0) file.replace(at + 4, 4, "xolr");
    at += size;
  }
  return file;
}

// A picture whose file has no colour box is coded as its stream says: BT.709 or BT.601, narrow
// range, in HEVC and AV1, whole and from a grid of one tile (odd sides).
TEST(GflaxHeifPlanes, WithoutAColourBoxTheStreamTellsTheColours) {
  ASSERT_TRUE(StartVips());
  const struct {
    const char* name;
    heif_compression_format format;
    Written written;
  } cases[] = {
      {"hevc bt.709 narrow range", heif_compression_HEVC, {.matrix = 1, .full_range = false}},
      {"hevc bt.601 narrow range", heif_compression_HEVC, {.matrix = 6, .full_range = false}},
      {"av1 bt.709 narrow range", heif_compression_AV1, {.matrix = 1, .full_range = false}},
  };
  for (const auto& [across, down] : {std::pair{333, 211}, std::pair{320, 208}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << across << "x" << down);
      const std::string file = WithoutColourBox(ByLibheif(across, down, c.format, c.written));
      ASSERT_FALSE(file.empty());
      ASSERT_EQ(file.find("colr"), std::string::npos);
      // Against the ramps written: read as BT.601 at full range, most pixels move by 10 or more.
      ExpectLike(file, across, down, false, 8, 8, DecodeHeifPlanes,
                 [&](int box_width, int box_height) {
                   return ShrunkByLibvips(Ramps(across, down, false), box_width, box_height);
                 });
    }
  }
}

TEST(GflaxHeifPlanes, RefuseWhatIsNoHeif) {
  ASSERT_TRUE(StartVips());
  // A brand and nothing a picture needs after it.
  const char brand[] =
      "\0\0\0\x18"
      "ftypheic"
      "\0\0\0\0"
      "mif1heic";
  const std::string junk = std::string(brand, sizeof brand - 1) + std::string(64, 'x');
  VipsPicture picture;
  EXPECT_EQ(DecodeHeifPlanes(reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), 10,
                             10, picture, PixelBuffer::Allocate),
            Status::kDecodeFailed);
  EXPECT_FALSE(picture.pixels);
}

// Scaled by libwebp as it decodes, lossy and lossless, with alpha and at odd sizes; an animation is
// left to libvips, which shows its first frame.
TEST(GflaxWebp, MatchesLibvipsOwnDecode) {
  ASSERT_TRUE(StartVips());
  const struct {
    const char* name;
    const char* options;
    bool alpha;
  } cases[] = {
      {"lossy", ".webp[Q=90]", false},
      {"lossless", ".webp[lossless]", false},
      {"lossy with alpha", ".webp[Q=90]", true},
      {"lossless with alpha", ".webp[lossless]", true},
  };
  for (const auto& [across, down] : {std::pair{333, 211}, std::pair{320, 208}}) {
    for (const auto& c : cases) {
      void* bytes = nullptr;
      std::size_t size = 0;
      Ramps(across, down, c.alpha).write_to_buffer(c.options, &bytes, &size);
      const std::string file(static_cast<const char*>(bytes), size);
      g_free(bytes);
      SCOPED_TRACE(testing::Message() << c.name << ", " << across << "x" << down);
      // The same decode at full size; shrunk, libwebp's rescaler against libvips' Lanczos.
      ExpectLikeLibvips(file, across, down, c.alpha, 0, 16, DecodeWebp);
    }
  }
  void* bytes = nullptr;
  std::size_t size = 0;
  VImage frames = Ramps(64, 96, false).copy();
  frames.set("page-height", 48);
  frames.write_to_buffer(".webp", &bytes, &size);
  VipsPicture picture;
  EXPECT_EQ(DecodeWebp(static_cast<const unsigned char*>(bytes), size, 0, 0, picture,
                       PixelBuffer::Allocate),
            Status::kUnknownFormat);
  g_free(bytes);
}

// The 8-bit picture as libjxl's encoder writes it, on this thread alone (libvips' saver runs it
// on its workers, where libjxl's encoder races with itself), lossless or at distance 1.
std::string JxlFile(const VImage& image, bool lossless) {
  const VImage pixels = image.copy_memory();
  const bool alpha = pixels.bands() == 4;
  const bool grey = pixels.bands() == 1;
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = std::uint32_t(pixels.width());
  info.ysize = std::uint32_t(pixels.height());
  info.bits_per_sample = pixels.format() == VIPS_FORMAT_USHORT ? 16 : 8;
  info.num_color_channels = grey ? 1 : 3;
  info.num_extra_channels = alpha ? 1 : 0;
  info.alpha_bits = alpha ? info.bits_per_sample : 0;
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, grey ? JXL_TRUE : JXL_FALSE);
  std::string file;
  if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
      JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS) {
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (lossless) {
      JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    } else {
      JxlEncoderSetFrameDistance(settings, 1.0f);
    }
    const JxlPixelFormat format{std::uint32_t(pixels.bands()),
                                info.bits_per_sample == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    const std::size_t size = VIPS_IMAGE_SIZEOF_IMAGE(pixels.get_image());
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), size) == JXL_ENC_SUCCESS) {
      JxlEncoderCloseInput(encoder);
      file.resize(4096);
      std::size_t written = 0;
      for (;;) {
        auto* next = reinterpret_cast<std::uint8_t*>(file.data()) + written;
        std::size_t room = file.size() - written;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        written = file.size() - room;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
          if (status != JXL_ENC_SUCCESS) written = 0;
          break;
        }
        file.resize(file.size() * 2);
      }
      file.resize(written);
    }
  }
  JxlEncoderDestroy(encoder);
  return file;
}

// Decoded by libjxl into a frame of its own, lossy and lossless, with alpha and at odd sizes, and
// shrunk on the decoding thread; grey and deeper pictures are left to libvips.
TEST(GflaxJxl, MatchesThePicturesWritten) {
  ASSERT_TRUE(StartVips());
  const struct {
    const char* name;
    bool lossless;
    bool alpha;
  } cases[] = {
      {"lossy", false, false},
      {"lossless", true, false},
      {"lossy with alpha", false, true},
      {"lossless with alpha", true, true},
  };
  for (const auto& [across, down] : {std::pair{333, 211}, std::pair{320, 208}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << across << "x" << down);
      const VImage ramps = Ramps(across, down, c.alpha);
      const std::string file = JxlFile(ramps, c.lossless);
      ASSERT_FALSE(file.empty());
      // Against the pictures written, not libvips' decode: libjxl keeps state of its own that
      // a decode on one of libvips' workers would share with ours without a lock this test
      // could see. Lossless as written, lossy within its loss at the saturated corners (the mean
      // stays within a level); shrunk, the box filter against libvips' Lanczos besides.
      ExpectLike(file, across, down, c.alpha, c.lossless ? 0 : 24, c.lossless ? 12 : 24, DecodeJxl,
                 [&ramps](int box_width, int box_height) {
                   return ShrunkByLibvips(ramps, box_width, box_height);
                 });
    }
  }
  const VImage colour = Ramps(64, 48, false);
  for (const auto& [name, file] :
       {std::pair{"grey", JxlFile(colour[0], true)},
        std::pair{
            "16 bits",
            JxlFile((colour.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT), true)}}) {
    ASSERT_FALSE(file.empty()) << name;
    VipsPicture picture;
    EXPECT_EQ(DecodeJxl(reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0, 0,
                        picture, PixelBuffer::Allocate),
              Status::kUnknownFormat)
        << name;
    EXPECT_FALSE(picture.pixels) << name;
  }
  const std::string junk = "\xff\x0a" + std::string(64, 'x');
  VipsPicture picture;
  EXPECT_EQ(DecodeJxl(reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), 10, 10,
                      picture, PixelBuffer::Allocate),
            Status::kDecodeFailed);
}

}  // namespace
}  // namespace gflax
