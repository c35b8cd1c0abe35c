#include "present/show_picture.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_toolkit.h"
#include "present/round.h"

namespace lumora::present {
namespace {

using platform::fake::FakePicture;
using platform::fake::FakeToolkit;

TEST(RoundTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    double value;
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
  EXPECT_EQ(ScaleSide(1, 2, 0), std::nullopt);
}

// A window of the given size in twips, one picture of the given natural size
// in twips (one twip a pixel keeps the arithmetic visible).
struct Presentation {
  FakeToolkit toolkit;
  Form1State state;
  DirectSource source{toolkit, nullptr};

  Presentation(float windowWidth, float windowHeight, std::optional<std::pair<int, int>> picture,
               std::string entry = "p.jpg") {
    toolkit.twipsPerPixel = 1;
    toolkit.window.SetWidth(windowWidth);
    toolkit.window.SetHeight(windowHeight);
    state.strFolder = "/f/";
    state.strFiles = {std::move(entry)};
    if (picture) toolkit.pictures["/f/" + state.strFiles[0]] = *picture;
    PresentPicture(state, toolkit, source);
  }
  const platform::fake::FakePictureControl& image() const { return toolkit.image; }
};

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
  EXPECT_EQ(p.image().Height(), 100.0f);
  EXPECT_EQ(p.image().Width(), 10.0f);
  EXPECT_EQ(p.toolkit.label.Text(), "p.jpg");
}

TEST(RequestTest, ChoosesTheDecoderByName) {
  FakeToolkit toolkit;
  Form1State state;
  state.strFolder = "/f/";
  state.strFiles = {"a.GIF", "x.gif.png", "b.jpg", "gif"};
  state.blnGflAx = kTrue;
  const bool expected[] = {false, true, true, true};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(RequestFor(state, toolkit, i).viaComponent, expected[i]) << state.strFiles[i];
  state.blnGflAx = kFalse;
  for (int32_t i = 0; i < 4; ++i) EXPECT_FALSE(RequestFor(state, toolkit, i).viaComponent);
  EXPECT_EQ(RequestFor(state, toolkit, 2).path, "/f/b.jpg");
}

TEST(RequestTest, TheBoxIsTheWindowInPixels) {
  FakeToolkit toolkit;
  Form1State state;
  state.strFolder = "/f/";
  state.strFiles = {"b.jpg"};
  const struct {
    float width, height;
    int boxWidth, boxHeight;
  } cases[] = {
      {1050 * 15.0f, 1050 * 15.0f, 1050, 1050},
      {1920 * 15.0f, 1080 * 15.0f, 1920, 1080},
      {100.5f * 15, 7 * 15.0f, 101, 7},  // a part pixel counts whole
      {0, 1050 * 15.0f, 0, 0},           // no window: full size
  };
  for (const auto& c : cases) {
    toolkit.window.SetWidth(c.width);
    toolkit.window.SetHeight(c.height);
    const PictureRequest request = RequestFor(state, toolkit, 0);
    EXPECT_EQ(request.boxWidth, c.boxWidth) << c.width;
    EXPECT_EQ(request.boxHeight, c.boxHeight) << c.height;
  }
}

}  // namespace
}  // namespace lumora::present
