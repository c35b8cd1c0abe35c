/*
 * Checks the steps from a listed name to a picture placed in the window. A request is built from
 * the name and a box in pixels, and the loaded picture is scaled to the window, centred and
 * captioned. The scaling rests on rounding halves to the even neighbour, which is tested on its
 * own first. The fitting tests go through Presentation, whose constructor carries out one whole
 * presentation, and then read the result off the fake toolkit.
 */
#include "present/show_picture.h"

#include <gtest/gtest.h>

#include "geometry/fit.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::present {
namespace {

using geometry::RoundHalfEven;
using geometry::ScaleSide;
using platform::fake::FakePicture;
using platform::fake::FakeToolkit;

TEST(RoundTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    double value;
    // Empty when the rounded value does not fit 32 bits: 2147483647 is the largest that does, and
    // one more gives nothing, as do infinity and NaN.
    std::optional<int32_t> rounded;
  } cases[] = {
      {52.5, 52},
      {53.5, 54},
      {-2.5, -2},
      {-3.5, -4},
      {0.4999, 0},
      {2.5000001, 3},
      {7.0, 7},
      {2147483647.0, 2147483647},
      {2147483648.0, std::nullopt},
      {-2147483649.0, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  // A zero third argument gives no value either, instead of an infinite side.
  EXPECT_EQ(ScaleSide(1, 2, 0), std::nullopt);
}

// A window of the given size in twips, one picture of the given natural size
// in twips (one twip a pixel keeps the arithmetic visible).
struct Presentation {
  FakeToolkit toolkit;
  Form1State state;

  // Without a picture the path stays unregistered, so the load returns null and PresentPicture has
  // to cope with that. The window's size and the state must be set before the call, because the
  // fit and the caption come from them.
  Presentation(float windowWidth, float windowHeight, std::optional<std::pair<int, int>> picture,
               std::string entry = "p.jpg") {
    toolkit.twipsPerPixel = 1;
    toolkit.window.SetWidth(windowWidth);
    toolkit.window.SetHeight(windowHeight);
    state.strFolder = "/f/";
    state.strFiles = {std::move(entry)};
    if (picture) toolkit.pictures["/f/" + state.strFiles[0]] = *picture;
    PresentPicture(state, toolkit, toolkit.LoadPicture({"/f/" + state.strFiles[0], 0, 0}));
  }
  const platform::fake::FakePictureControl& image() const { return toolkit.image; }
};

// The height is filled first, and the width is filled instead if the result is too wide. In the
// first row 100 x 105 / 50 is 210, more than 105, so the width becomes 105 and the height 50 x 105
// / 100, which is 52.5 and rounds to 52. The offset is not rounded: 52.5 less 26 is 26.5.
TEST(FitTest, FillsTheHeightOrTheWidthAndCentres) {
  const struct {
    const char* what;
    float windowW, windowH;
    int pictureW, pictureH;
    float left, top, width, height;
  } cases[] = {
      {"too wide for the height pass", 105, 105, 100, 50, 0, 26.5f, 105, 52},
      {"height-pass width equal to the window counts as fitting", 200, 100, 400, 200, 0, 0, 200,
       100},
      {"portrait fills the height", 300, 200, 50, 100, 100, 0, 100, 200},
      {"smaller than the window is enlarged", 1000, 1000, 10, 20, 250, 0, 500, 1000},
      {"landscape window, landscape picture", 1600, 900, 4000, 3000, 200, 0, 1200, 900},
      // 4500 x 15105 / 15000 is 4531.5 exactly, which would round to 4532; in
      // single precision the product is a little less, and the width 4531.
      {"single precision", 10000, 4500, 15105, 15000, 2734.5f, 0, 4531, 4500},
  };
  for (const auto& c : cases) {
    Presentation p(c.windowW, c.windowH, std::pair{c.pictureW, c.pictureH});
    EXPECT_EQ(p.image().Left(), c.left) << c.what;
    EXPECT_EQ(p.image().Top(), c.top) << c.what;
    EXPECT_EQ(p.image().Width(), c.width) << c.what;
    EXPECT_EQ(p.image().Height(), c.height) << c.what;
  }
}

TEST(FitTest, ShowsTheCaptionAndRepaints) {
  Presentation p(100, 100, std::pair{10, 10}, "x.jpg");
  EXPECT_EQ(p.toolkit.label.Text(), "x.jpg");
  EXPECT_EQ(p.toolkit.label.Top(), 0.0f);
  EXPECT_TRUE(p.image().Visible());
  EXPECT_TRUE(p.image().Stretch());
  EXPECT_TRUE(p.toolkit.window.autoRedraw);
  // Viewer::Presentations counts presentations by this number, so one presentation must repaint
  // exactly once.
  EXPECT_EQ(p.toolkit.window.refreshes, 1);
  EXPECT_EQ(p.toolkit.pumps, 1);
}

TEST(FitTest, AFileThatCannotBeReadLeavesTheControlEmptyAndTheNameInTheCaption) {
  Presentation p(100, 100, std::nullopt, "broken.jpg");
  EXPECT_EQ(p.image().Picture(), nullptr);
  EXPECT_TRUE(p.image().Visible());
  EXPECT_EQ(p.toolkit.label.Text(), "broken.jpg");
}

TEST(FitTest, ADegeneratePictureKeepsTheSizeItHad) {
  // A natural height of 0 makes the proportion a division by zero: the width
  // is left as it was and the presentation goes on.
  Presentation p(100, 100, std::pair{10, 0});
  // The height is set to 100 before the proportion fails, and the 10 below is the picture's own
  // width.
  EXPECT_EQ(p.image().Height(), 100.0f);
  EXPECT_EQ(p.image().Width(), 10.0f);
  EXPECT_EQ(p.toolkit.label.Text(), "p.jpg");
}

// The decoders make a picture's pixels at the size the presentation fits it
// to, so that the control draws them as they are.
TEST(FitTest, TheControlTakesTheSizeTheDecodersFitTo) {
  const struct {
    int windowW, windowH, pictureW, pictureH;
  } cases[] = {
      {1050, 1050, 6000, 4000}, {1050, 1050, 4000, 6000}, {1053, 1053, 3000, 2000},
      {1920, 1080, 6000, 4000}, {1920, 1080, 1080, 1920}, {1050, 1050, 15105, 15000},
      {700, 1050, 4000, 1},     {1050, 1050, 1, 4000},    {1050, 1050, 100, 50},
  };
  for (const auto& c : cases) {
    Presentation p(float(c.windowW), float(c.windowH), std::pair{c.pictureW, c.pictureH});
    const geometry::Size fitted =
        geometry::FittedPixels(c.pictureW, c.pictureH, c.windowW, c.windowH);
    const std::string what = std::to_string(c.pictureW) + "x" + std::to_string(c.pictureH) +
                             " in " + std::to_string(c.windowW) + "x" + std::to_string(c.windowH);
    // The decoders make at least one pixel on a side, while the control may round to 0. A 4000 x 1
    // picture in a window 700 wide gets a height of 700 / 4000, which is 0.175 and rounds to 0,
    // against a fitted height of 1.
    EXPECT_EQ(std::max(1.0f, p.image().Width()), float(fitted.width)) << what;
    EXPECT_EQ(std::max(1.0f, p.image().Height()), float(fitted.height)) << what;
  }
}

TEST(RequestTest, ChoosesTheDecoderByName) {
  FakeToolkit toolkit;
  const struct {
    const char* entry;
    bool viaComponent;
  } cases[] = {{"a.GIF", false}, {"x.gif.png", true}, {"b.jpg", true}, {"gif", true}};
  for (const auto& c : cases) {
    // The name is lowered before the call, so a.GIF counts as a .gif. The ending decides:
    // x.gif.png ends in something else, and gif has no dot.
    EXPECT_EQ(ThroughComponent(true, toolkit.LowerCase(c.entry)), c.viaComponent) << c.entry;
    EXPECT_FALSE(ThroughComponent(false, toolkit.LowerCase(c.entry))) << c.entry;
  }
  EXPECT_EQ(RequestFor("/f/", "b.jpg", true, 2, {10, 20}),
            (PictureRequest{"/f/b.jpg", true, 2, 10, 20}));
}

TEST(RequestTest, TheBoxIsTheWindowInPixels) {
  FakeToolkit toolkit;
  const struct {
    float width, height;
    int boxWidth, boxHeight;
  } cases[] = {
      {1050 * 15.0f, 1050 * 15.0f, 1050, 1050},
      {1920 * 15.0f, 1080 * 15.0f, 1920, 1080},
      {100.5f * 15, 7 * 15.0f, 101, 7},  // a part pixel counts whole
      {0, 1050 * 15.0f, 0, 0},           // no window: full size
  };
  // The rows share one toolkit, so each sets both sides. At 15 twips a pixel, 1507.5 twips are
  // 100.5 pixels and count as 101, while a width of 0 empties both sides of the box although the
  // height is 1050 pixels.
  for (const auto& c : cases) {
    toolkit.window.SetWidth(c.width);
    toolkit.window.SetHeight(c.height);
    const geometry::Size box = WindowBox(toolkit.window, toolkit.TwipsPerPixelY());
    EXPECT_EQ(box.width, c.boxWidth) << c.width;
    EXPECT_EQ(box.height, c.boxHeight) << c.height;
  }
}

}  // namespace
}  // namespace lumora::present
