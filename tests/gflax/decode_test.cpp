/*
 * Checks decoding end to end: a picture made by libvips or written by hand goes into a temporary
 * directory, a Component loads it, and the pixels taken are compared in size, natural size and
 * colour. The tests keep one order of calls: layout and box first, then Load, then Rotate if there
 * is a turn, then Take. Lossy formats get a wider colour tolerance than lossless ones. The
 * reduction tests hold the size that arrives against the size the box calls for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "geometry/fit.h"
#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"

namespace gflax_test {
namespace {

using vips::VImage;

TEST(GflaxModule, NamesItselfAndStarts) {
  const gflax_module* module = Module();
  ASSERT_NE(module, nullptr) << "dlopen " << GFLAX_MODULE_PATH;
  EXPECT_EQ(module->abi_version, GFLAX_ABI_VERSION);
  EXPECT_STREQ(module->prog_id, "GflAx.GflAx");
  // Two instances live side by side, made from the one table that Module() keeps.
  Component first, second;
  EXPECT_TRUE(first.valid());
  EXPECT_TRUE(second.valid());
}

// The suffix serves three ends: it picks the libvips writer, names the test and is what a failure
// prints.
struct FormatCase {
  const char* suffix;
  int tolerance;  // lossy formats shift colours a little
  friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.suffix; }
};

class GflaxFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(GflaxFormat, DecodesMarkedPicture) {
  TempDir dir;
  const std::string path = dir.path(std::string("marked") + GetParam().suffix);
  // What libvips can write depends on how it was built, so a format without a writer is skipped
  // instead of failed. The error buffer is shared by the whole process, and clearing it keeps this
  // message out of later ones.
  try {
    Marked(64, 48).write_to_file(path.c_str());
  } catch (const vips::VError& error) {
    vips_error_clear();
    GTEST_SKIP() << "this libvips cannot write " << GetParam().suffix << ": " << error.what();
  }
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(picture->height, 48);
  EXPECT_EQ(picture->stride, 64 * 4);
  EXPECT_EQ(picture->natural_width, 64);
  EXPECT_EQ(picture->natural_height, 48);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
  // The mark covers a quarter of each side, here 16 by 12 pixels, so (40, 30) lies well inside the
  // ground colour.
  EXPECT_TRUE(Near(picture.at(40, 30), kGround, GetParam().tolerance));
  EXPECT_EQ(picture.at(40, 30)[3], 255);
}

// Test names may hold no dot, so the first character of the suffix is dropped: ".png" becomes
// "png".
INSTANTIATE_TEST_SUITE_P(Formats, GflaxFormat,
                         testing::Values(FormatCase{".png", 0}, FormatCase{".jpg", 12},
                                         FormatCase{".webp", 12}, FormatCase{".tif", 0},
                                         FormatCase{".gif", 16}, FormatCase{".bmp", 0},
                                         FormatCase{".heic", 16}, FormatCase{".avif", 16},
                                         FormatCase{".jxl", 12}),
                         [](const auto& info) { return std::string(info.param.suffix + 1); });

// One source picture and the pixel it must decode to. The options go to the writer alone, and
// has_alpha tells a picture without alpha from one whose alpha merely happens to be 255.
struct PixelCase {
  const char* name;
  VImage (*make)();
  const char* options;
  unsigned char rgba[4];
  int has_alpha;
};

// Solid tags its result as sRGB, which does not suit one band or grey with alpha, so both grey
// makers set the tag to black and white.
VImage Grey() {
  return Solid(8, 8, {90}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}
VImage GreyAlpha() {
  return Solid(8, 8, {90, 100})
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}
VImage Rgba() { return Solid(8, 8, {10, 150, 250, 60}); }
// Multiplying by 257 spreads 0 to 255 evenly over 0 to 65535 and leaves the old value in the high
// byte: 250 becomes 64250, and 64250 / 256 is 250 again. The product is no longer in sixteen-bit
// integers, hence the second cast.
VImage Rgb16() {
  VImage wide =
      (Solid(8, 8, {10, 150, 250, 60}).cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT);
  return wide.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
}
// Two colours only, so a palette holds them without loss. The mark is 2 by 2 here, and the pixel
// tested at (7, 7) is ground.
VImage Few() { return Marked(8, 8); }

TEST(GflaxPixels, EightBitRgbaFromEveryLayout) {
  const PixelCase cases[] = {
      {"grey", Grey, "", {90, 90, 90, 255}, 0},
      {"grey_alpha", GreyAlpha, "", {90, 90, 90, 100}, 1},
      {"rgba", Rgba, "", {10, 150, 250, 60}, 1},
      {"rgba16", Rgb16, "", {10, 150, 250, 60}, 1},
      {"palette", Few, "[palette]", {kGround[0], kGround[1], kGround[2], 255}, 0},
  };
  TempDir dir;
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(std::string(c.name) + ".png");
    // The options are part of the name for the writer only; libvips strips them, so the file on
    // disc is the bare path that Load gets.
    c.make().write_to_file((path + c.options).c_str());
    Component component;
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->has_alpha, c.has_alpha);
    const unsigned char* pixel = picture.at(7, 7);
    EXPECT_TRUE(Near(pixel, c.rgba, 2))
        << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
    // Near compares red, green and blue only, so alpha needs its own check.
    EXPECT_NEAR(pixel[3], c.rgba[3], 1);
  }
}

TEST(GflaxPixels, CmykJpegBecomesRgb) {
  TempDir dir;
  const std::string path = dir.path("cmyk.jpg");
  // No ink at all is white paper. Padded, so that the JPEG decoder has read well into the file
  // before it leaves the file to libvips, which must still get all of it.
  void* buffer = nullptr;
  size_t size = 0;
  Solid(16, 16, {0, 0, 0, 0})
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
      .write_to_buffer(".jpg", &buffer, &size);
  // The string copies the encoded bytes and the file is written within this statement, so the
  // buffer libvips allocated can be freed straight after.
  WritePaddedJpeg(path, std::string(static_cast<const char*>(buffer), size), 300 << 10);
  g_free(buffer);
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  const unsigned char white[3] = {255, 255, 255};
  EXPECT_TRUE(Near(picture.at(8, 8), white, 8));
  EXPECT_EQ(picture->has_alpha, 0);
}

// A picture far longer than wide is reduced for the box without a side rounding to nothing,
// by every decoder that reduces while it decodes: it comes as a strip at least a pixel thick.
TEST(GflaxReduced, ThinStripsKeepAPixel) {
  // At a box of 1050 the 4000 x 1 picture is scaled by 0.2625, which leaves 0.26 of a pixel for
  // the short side. For 9000 x 7 it is about 0.82, which survives rounding but not truncation. The
  // shapes with both 4000 x 1 and 1 x 4000 try the width and the height in turn.
  struct Shape {
    int width, height;
  };
  const struct {
    const char* name;
    const char* suffix;
    VImage (*make)(int, int);
  } kinds[] = {
      {"cmyk_jpeg", ".jpg",
       [](int w, int h) {
         return Solid(w, h, {0, 0, 0, 0})
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
       }},
      {"jpeg", ".jpg",
       [](int w, int h) {
         return Solid(w, h, {200, 30, 30});
       }},
      {"webp", ".webp",
       [](int w, int h) {
         return Solid(w, h, {200, 30, 30});
       }},
      {"png", ".png",
       [](int w, int h) {
         return Solid(w, h, {200, 30, 30});
       }},
  };
  TempDir dir;
  for (const Shape shape : {Shape{4000, 1}, Shape{1, 4000}, Shape{4000, 3}, Shape{9000, 7}}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(shape.width) + "x" +
                   std::to_string(shape.height));
      // The name does not include the shape, so each shape writes over the files of the one
      // before.
      const std::string path = dir.path(std::string(kind.name) + kind.suffix);
      kind.make(shape.width, shape.height).write_to_file(path.c_str());
      Component component;
      component.Box(1050, 1050);
      ASSERT_EQ(component.Load(path), 0);
      Picture picture;
      ASSERT_EQ(component.Take(picture), 0);
      EXPECT_GE(picture->width, 1);
      EXPECT_GE(picture->height, 1);
      EXPECT_EQ(picture->natural_width, shape.width);
      EXPECT_EQ(picture->natural_height, shape.height);
    }
    // A drawing, rendered at the box's scale.
    const std::string svg = dir.path("strip.svg");
    // The drawing has its size in the attributes and a rectangle that fills it, so the strip's
    // thickness comes from the renderer's scale alone.
    WriteBytes(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                        std::to_string(shape.width) + "\" height=\"" +
                        std::to_string(shape.height) + "\"><rect width=\"100%\" height=\"100%\" " +
                        "fill=\"#c02020\"/></svg>");
    Component component;
    component.Box(1050, 1050);
    ASSERT_EQ(component.Load(svg), 0) << shape.width << "x" << shape.height;
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_GE(std::min(picture->width, picture->height), 1);
  }
}

// A box and the size expected from it; a box of 0 x 0 sets no limit.
struct BoxCase {
  int box_width, box_height;
  int width, height;  // decoded
};

// Reduced by the decoder and shrunk the rest of the way: at the size the picture is shown at in
// the box, each side rounded, halves to even (112.5 to 112); never enlarged.
TEST(GflaxReduced, JpegComesAtItsFitInTheBox) {
  TempDir dir;
  const std::string path = dir.path("big.jpg");
  Marked(800, 600).write_to_file(path.c_str());
  // The smaller of the two ratios decides. For a box of 90 x 60 these are 0.1125 and 0.1, giving
  // 80 x 60. For 399 x 299 the height decides, and the width of 398.67 rounds to 399. For 800 x 1
  // the width of 1.33 rounds to 1.
  const BoxCase cases[] = {
      {0, 0, 800, 600},     {1920, 1080, 800, 600}, {200, 150, 200, 150},
      {300, 300, 300, 225}, {100, 75, 100, 75},     {90, 60, 80, 60},
      {399, 299, 399, 299}, {150, 200, 150, 112},   {800, 1, 1, 1},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box_width << "x" << c.box_height);
    Component component;
    component.Box(c.box_width, c.box_height);
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->stride, c.width * 4);
    EXPECT_EQ(picture->natural_width, 800);
    EXPECT_EQ(picture->natural_height, 600);
    // MarkedCorner looks one pixel in from each edge, which in the 1 x 1 result would be outside
    // the pixels.
    if (c.width > 4) {
      EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
    }
  }
}

// The module makes the pixels at exactly the size the program fits the picture to, turned or
// not, so that neither scales them again.
TEST(GflaxReduced, TheFitIsTheProgramsFit) {
  TempDir dir;
  // Odd and nearly square sizes beside a plain one, so that the sides seldom divide evenly and a
  // different rounding in the module would show as a size one pixel off.
  const struct { int width, height; } pictures[] = {{800, 600}, {601, 803}, {1001, 1000}};
  const struct {
    int width, height;
  } boxes[] = {{150, 200}, {333, 333}, {97, 1000}, {500, 281}, {640, 480}};
  for (const auto& p : pictures) {
    const std::string path = dir.path(std::to_string(p.width) + ".jpg");
    Solid(p.width, p.height, {90, 90, 90}).write_to_file(path.c_str());
    for (const auto& box : boxes) {
      for (const int degrees : {0, 90}) {
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " in " << box.width << "x"
                                        << box.height << ", " << degrees << " degrees");
        Component component;
        component.Box(box.width, box.height);
        ASSERT_EQ(component.Load(path), 0);
        if (degrees != 0) {
          ASSERT_EQ(component.Rotate(degrees), 0);
        }
        Picture picture;
        ASSERT_EQ(component.Take(picture), 0);
        // The fit is worked out from the natural size that came with the picture, after any turn.
        // The check therefore holds only if the module reports that size the way round the picture
        // is shown.
        const lumora::geometry::Size fit = lumora::geometry::FittedPixels(
            picture->natural_width, picture->natural_height, box.width, box.height);
        // A fit larger than the picture counts as the picture's own size, since the module does
        // not enlarge.
        EXPECT_EQ(picture->width, std::min(fit.width, picture->natural_width));
        EXPECT_EQ(picture->height, std::min(fit.height, picture->natural_height));
      }
    }
  }
}

// The helper's formats come at the program's fit too: only the pixels shown are made and handed
// over. A picture whose EXIF turn is still to be decided covers the fit either way round, and
// the program shrinks it the rest of the way once it knows.
TEST(GflaxReduced, HelperPicturesComeAtTheirFit) {
  TempDir dir;
  // An orientation of 0 means that no tag is written.
  const struct {
    const char* suffix;
    int width, height, orientation;
    bool alpha;
    int tolerance;  // lossy formats shift colours a little
  } pictures[] = {
      {".png", 800, 600, 0, false, 1},   {".png", 601, 803, 0, true, 1},
      {".tif", 1001, 1000, 0, false, 1}, {".tif", 800, 600, 6, false, 1},
      {".webp", 803, 601, 0, false, 12},
  };
  const struct { int width, height; } boxes[] = {{150, 200}, {333, 333}, {500, 281}, {1920, 1080}};
  for (const auto& p : pictures) {
    const std::string path = dir.path(std::to_string(p.width) + "x" + std::to_string(p.height) +
                                      "-" + std::to_string(p.orientation) + p.suffix);
    VImage image = Solid(p.width, p.height, {37, 201, 90});
    if (p.alpha) image = image.bandjoin_const({128});
    if (p.orientation != 0) image.set("orientation", p.orientation);
    image.write_to_file(path.c_str());
    for (const auto& box : boxes) {
      SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << p.suffix << " tagged "
                                      << p.orientation << " in " << box.width << "x" << box.height);
      Component component;
      component.Box(box.width, box.height);
      ASSERT_EQ(component.Load(path), 0);
      Picture picture;
      ASSERT_EQ(component.Take(picture), 0);
      // The natural size stays as stored in the file, even for the picture tagged 6, whose sides
      // will be swapped when it is shown.
      ASSERT_EQ(picture->natural_width, p.width);
      ASSERT_EQ(picture->natural_height, p.height);
      lumora::geometry::Size fit =
          lumora::geometry::FittedPixels(p.width, p.height, box.width, box.height);
      // Orientations 5 to 8 swap the sides, so the fit of the turned picture is worked out too and
      // turned back to the stored way round. For 800 x 600 in 150 x 200 the plain fit is 150 x 112
      // and the turned one 150 x 200; 200 exceeds 150, so 200 x 150 is expected. In 500 x 281 the
      // plain fit is about 375 wide, the turned height only 281, and the plain fit stands.
      if (p.orientation >= 5) {
        const lumora::geometry::Size turned =
            lumora::geometry::FittedPixels(p.height, p.width, box.width, box.height);
        if (turned.height > fit.width) fit = {turned.height, turned.width};
      }
      EXPECT_EQ(picture->width, std::min(fit.width, p.width));
      EXPECT_EQ(picture->height, std::min(fit.height, p.height));
      // A colour the same throughout stays that colour to the edges, alpha or not.
      for (const auto& [x, y] :
           {std::pair{0, 0}, std::pair{picture->width - 1, picture->height / 2},
            std::pair{picture->width / 2, picture->height - 1}}) {
        // Rgba brings either layout into one order. The three points are the first pixel, the
        // middle of the right edge and the middle of the bottom edge, where a shrink that reads
        // past the picture would blend in something else.
        const std::array<unsigned char, 4> rgba = picture.Rgba(x, y);
        EXPECT_NEAR(rgba[0], 37, p.tolerance) << x << "," << y;
        EXPECT_NEAR(rgba[1], 201, p.tolerance) << x << "," << y;
        EXPECT_NEAR(rgba[2], 90, p.tolerance) << x << "," << y;
        EXPECT_EQ(rgba[3], p.alpha ? 128 : 255) << x << "," << y;
      }
    }
  }
}

// The box, turn and layout of one decode, and the size expected after the turn.
struct SolidCase {
  int box_width, box_height, degrees, layout;
  int width, height;
};

// Shrinking averages a colour that is the same throughout into exactly that colour, to the
// last pixel of every edge, opaque.
TEST(GflaxReduced, SolidColourStaysExact) {
  TempDir dir;
  const std::string path = dir.path("solid.jpg");
  Solid(803, 601, {37, 201, 90}).write_to_file(path.c_str());
  // The reference is the same file decoded without a box. JPEG may shift the colour a little when
  // it is written, so the reduced pixels are compared with what the full decode gives, not with
  // the numbers passed to Solid.
  Component full;
  ASSERT_EQ(full.Load(path), 0);
  Picture reference;
  ASSERT_EQ(full.Take(reference), 0);
  const std::array<unsigned char, 4> colour = reference.Rgba(400, 300);
  // The sizes follow from the sides after the turn. At 90 degrees 803 x 601 becomes 601 x 803; in
  // 333 x 333 the scale is 333 / 803, and the width of 249.2 rounds to 249.
  const SolidCase cases[] = {
      {190, 140, 0, GFLAX_LAYOUT_RGBA, 187, 140},    {333, 333, 90, GFLAX_LAYOUT_RGBA, 249, 333},
      {1000, 97, 180, GFLAX_LAYOUT_NATIVE, 130, 97}, {61, 700, 270, GFLAX_LAYOUT_NATIVE, 61, 82},
      {7, 5, 0, GFLAX_LAYOUT_NATIVE, 7, 5},
  };
  for (const SolidCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box_width << "x" << c.box_height << ", "
                                    << c.degrees << " degrees, layout " << c.layout);
    Component component;
    ASSERT_EQ(component.Layout(c.layout), 0);
    component.Box(c.box_width, c.box_height);
    ASSERT_EQ(component.Load(path), 0);
    if (c.degrees != 0) {
      ASSERT_EQ(component.Rotate(c.degrees), 0);
    }
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    int off = 0;
    for (int y = 0; y < picture->height; ++y) {
      // Counts the pixels that differ in any channel, alpha included, so that a bad decode reports
      // one number and not a failure for each pixel.
      for (int x = 0; x < picture->width; ++x) off += picture.Rgba(x, y) != colour;
    }
    EXPECT_EQ(off, 0) << "pixels not exactly the colour";
  }
}

TEST(GflaxReduced, BoxHoldsForLaterLoadsUntilCleared) {
  TempDir dir;
  const std::string path = dir.path("big.jpg");
  Marked(800, 600).write_to_file(path.c_str());
  Component component;
  component.Box(200, 150);
  ASSERT_EQ(component.Load(path), 0);
  // The second load shows that the first does not use the box up.
  ASSERT_EQ(component.Load(path), 0);
  Picture reduced;
  ASSERT_EQ(component.Take(reduced), 0);
  EXPECT_EQ(reduced->width, 200);
  // Clearing the box acts on the next load, so the file is loaded again before the full size is
  // expected. A second Picture receives it, because each owns one set of pixels.
  component.Box(0, 0);
  ASSERT_EQ(component.Load(path), 0);
  Picture full;
  ASSERT_EQ(component.Take(full), 0);
  EXPECT_EQ(full->width, 800);
}

TEST(GflaxReduced, ScalableFormatsRenderSmaller) {
  TempDir dir;
  const std::string webp = dir.path("big.webp");
  Marked(800, 600).write_to_file(webp.c_str());
  const std::string svg = dir.path("big.svg");
  // The red rectangle takes a quarter of each side at the top left, as the mark in Marked does, so
  // MarkedCorner can find it in the drawing as well.
  WriteBytes(svg,
             "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>"
             "<rect width='800' height='600' fill='rgb(40,110,200)'/>"
             "<rect width='200' height='150' fill='rgb(220,30,30)'/></svg>");
  for (const std::string& path : {webp, svg}) {
    SCOPED_TRACE(path);
    Component component;
    component.Box(200, 150);
    ASSERT_EQ(component.Load(path), 0);
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    // These renderers may round the scaled size their own way, so a pixel either side of 200 x 150
    // is accepted.
    EXPECT_GE(picture->width, 199);
    EXPECT_LE(picture->width, 201);
    EXPECT_GE(picture->height, 149);
    EXPECT_LE(picture->height, 151);
    EXPECT_EQ(picture->natural_width, 800);
    EXPECT_EQ(picture->natural_height, 600);
    EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
  }
}

TEST(GflaxThreads, SeparateInstancesDecodeAtOnce) {
  TempDir dir;
  const std::string path = dir.path("shared.jpg");
  // Written before the threads start and only read by them afterwards.
  Marked(320, 240).write_to_file(path.c_str());
  std::vector<int> widths(6, 0);
  std::vector<std::thread> threads;
  // Each thread has its own Component and writes only its own element of widths, which is read
  // after the joins, so no lock is needed. The index is captured by value because the loop changes
  // it while the threads run.
  for (size_t i = 0; i < widths.size(); ++i) {
    threads.emplace_back([&, i] {
      Component component;
      component.Box(100, 100);  // shown 240 x 320, reduced to 120 x 160 and shrunk to 75 x 100
      for (int round = 0; round < 3; ++round) {
        // A new Picture each round, whose destructor frees the pixels before the next load.
        Picture picture;
        if (component.Load(path) != 0 || component.Rotate(90) != 0 || component.Take(picture) != 0)
          return;
        // A turn of 90 takes the mark from the top left to the bottom left, a quarter turn
        // anticlockwise.
        if (MarkedCorner(picture) != Corner::kBottomLeft) return;
        widths[i] = picture->width;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int width : widths) EXPECT_EQ(width, 75);
}

}  // namespace
}  // namespace gflax_test
