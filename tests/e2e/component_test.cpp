// The decoding component in the real window: what it lists and shows, and how it turns photos.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/tagged_photo.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

constexpr Rgb kGrey = 0xe0e0e0;

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
enum class Shape { Landscape, Portrait };

const char* Name(Corner corner) {
  switch (corner) {
    case Corner::TopLeft:
      return "top-left";
    case Corner::TopRight:
      return "top-right";
    case Corner::BottomLeft:
      return "bottom-left";
    case Corner::BottomRight:
      return "bottom-right";
  }
  return "?";
}

class ComponentTest : public ViewerTest {
 protected:
  static bool ComponentBuilt() {
    return std::filesystem::exists(std::filesystem::path(LUMORA_PROGRAM).parent_path() /
                                   "GflAx.GflAx.so");
  }

  void Start(Component component = Component::AsBuilt) {
    StartProgram({m_folder.Path().string()}, {}, component);
    m_window = MainWindow();
    ASSERT_TRUE(m_window) << m_program->Output();
  }

  // Waits until the window shows a tagged photo's scene (3:2, its mark quadrant red on blue)
  // fitted into the 1050 x 1050 window in that shape, with the mark in that corner.
  bool ShowsScene(Shape shape, Corner corner) {
    const int cx = m_window->rect.x + m_window->rect.width / 2;
    const int cy = m_window->rect.y + m_window->rect.height / 2;
    return XClient::WaitUntil(
        [&] {
          // The first point lies on the picture only when it lies landscape, the second only
          // when it stands portrait.
          const bool landscape =
              m_x.Pixel(m_window->rect.x + 60, cy) != kBlack && m_x.Pixel(cx, 60) == kBlack;
          const bool portrait =
              m_x.Pixel(m_window->rect.x + 60, cy) == kBlack && m_x.Pixel(cx, 60) != kBlack;
          if (shape == Shape::Landscape ? !landscape : !portrait) return false;
          // Points in each quadrant of the picture, whichever shape it has.
          const struct {
            Corner corner;
            int x, y;
          } probes[] = {{Corner::TopLeft, cx - 175, cy - 175},
                        {Corner::TopRight, cx + 175, cy - 175},
                        {Corner::BottomLeft, cx - 175, cy + 175},
                        {Corner::BottomRight, cx + 175, cy + 175}};
          for (const auto& probe : probes) {
            const Rgb want = probe.corner == corner ? kRed : kBlue;
            if (!Near(m_x.Pixel(probe.x, probe.y), want)) return false;
          }
          return true;
        },
        5s);
  }

  // Presses the key after each colour but the last, and checks each colour at the centre.
  void ExpectSequence(const std::vector<Rgb>& colours, const char* key = "Right") {
    for (size_t i = 0; i < colours.size(); ++i) {
      if (i > 0) Press(key);
      EXPECT_TRUE(Shows(*m_window, colours[i]))
          << "step " << i << ": " << std::hex << colours[i] << " expected";
    }
  }

  // What the running program has mapped, one line per mapping.
  std::string Mappings() const {
    std::ifstream maps("/proc/" + std::to_string(m_program->Pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
  }

  std::optional<TopLevel> m_window;
};

TEST_F(ComponentTest, PngAndWebpShowOnlyWithTheComponent) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteSolidPicture(m_folder / "a.png", 300, 200, kGrey);
  WriteSolidPicture(m_folder / "b.jpg", 300, 200, kRed);
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "c.webp");
  std::filesystem::copy_file(FixturePath("blue-120x80.gif"), m_folder / "d.gif");
  Start();
  ExpectSequence({kGrey, kRed, kGreen, kBlue, kGrey});
  m_program.reset();
  Start(Component::None);
  ExpectSequence({kRed, kBlue, kRed});
  EXPECT_EQ(m_program->Output().find("GflAx"), std::string::npos) << "no word about it";
}

// libvips and the libraries it brings are loaded for the first picture that needs them, never
// for a folder of JPEGs.
// libvips never comes into the program: a WebP is decoded by the component's helper, a child of
// the program that runs under its seccomp filter.
TEST_F(ComponentTest, LibvipsDecodesOnlyInTheFilteredHelper) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteSolidPicture(m_folder / "a.jpg", 300, 200, kRed);
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "b.webp");
  Start();
  ExpectSequence({kRed, kGreen, kRed});
  EXPECT_NE(Mappings().find("GflAx.GflAx.so"), std::string::npos);
  EXPECT_EQ(Mappings().find("libvips"), std::string::npos);
  const auto helpers = HelperProcesses(m_program->Pid());
  ASSERT_FALSE(helpers.empty());
  // A helper started just now, ready for the next picture, puts its filter on as it starts: it
  // is waited for (one that has gone meanwhile has nothing left to show).
  for (const pid_t helper : helpers) {
    EXPECT_TRUE(XClient::WaitUntil(
        [&] {
          return Filtered(helper) ||
                 !std::filesystem::exists("/proc/" + std::to_string(helper) + "/status");
        },
        5s))
        << helper;
  }
}

// Without its helper the component still decodes what it reads itself (JPEGs, bitmaps, PNGs);
// other pictures fail like unreadable ones: black, with their caption.
TEST_F(ComponentTest, WithoutItsHelperTheComponentStillShowsJpegs) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteSolidPicture(m_folder / "a.jpg", 300, 200, kRed);
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "b.webp");
  WriteSolidPicture(m_folder / "c.png", 300, 200, kGrey);
  m_program = std::make_unique<Program>(
      s_server->Name(), std::vector<std::string>{ProgramWithoutHelper(), m_folder.Path().string()});
  m_window = MainWindow();
  ASSERT_TRUE(m_window) << m_program->Output();
  ExpectSequence({kRed, kBlack, kGrey, kRed});
  const auto aCaption = CaptionMask(m_x, *m_window);
  Press("Right");
  EXPECT_TRUE(NextCaption(*m_window, aCaption)) << "b.webp's caption";
  EXPECT_TRUE(Presented(*m_window, kBlack));
  EXPECT_TRUE(m_program->Running());
}

TEST_F(ComponentTest, WithoutTheComponentOnlyTheFourExtensionsAreListed) {
  WriteSolidPicture(m_folder / "a.JPG", 300, 200, kRed);
  WriteSolidPicture(m_folder / "b.jpeg", 300, 200, kGreen, "JPEG");
  std::filesystem::copy_file(FixturePath("blue-120x80.gif"), m_folder / "c.Gif");
  WriteSolidPicture(m_folder / "d.BMP", 300, 200, kGrey, "BMP");
  WriteSolidPicture(m_folder / "e.png", 300, 200, kBlack);
  WriteSolidPicture(m_folder / "f.tif", 300, 200, kBlack, "PNG");
  WriteText(m_folder / "g.txt", "not a picture");
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "h.webp");
  Start(Component::None);
  ExpectSequence({kRed, kGreen, kBlue, kGrey, kRed});
}

TEST_F(ComponentTest, TextFileIsListedAndShowsTheBlackWindowWithItsCaption) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteText(m_folder / "a.txt", "not a picture");
  WriteSolidPicture(m_folder / "b.jpg", 300, 200, kRed);
  std::filesystem::copy_file(FixturePath("blue-120x80.gif"), m_folder / "c.gif");
  Start();
  // Black is also a window not drawn yet: the caption tells that it was.
  EXPECT_TRUE(NextCaption(*m_window, {}));
  ExpectSequence({kBlack, kRed, kBlue, kBlack});
  m_program.reset();
  Start(Component::None);
  ExpectSequence({kRed, kBlue, kRed});
}

TEST_F(ComponentTest, PhonePhotoTaggedSixStandsUpright) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteTaggedPhoto(m_folder / "phone.jpg", 6, kRed, kBlue);
  Start();
  EXPECT_TRUE(ShowsScene(Shape::Landscape, Corner::TopLeft));
  m_program.reset();
  // The toolkit's loader shows the pixels as stored.
  Start(Component::None);
  EXPECT_TRUE(ShowsScene(Shape::Portrait, Corner::BottomLeft));
}

// Where the scene's mark ends up for each orientation in each rotation mode; E and R both step
// the mode 2 -> 0 -> 1 -> 2, and the picture turns at once.
TEST_F(ComponentTest, EachOrientationInEachModeTurnsTheRightWay) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  struct Seen {
    Shape shape;
    Corner corner;
  };
  const struct {
    int orientation;
    Seen mode2, mode0, mode1;
  } cases[] = {
      {1,
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Landscape, Corner::TopLeft}},
      {3,
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Landscape, Corner::TopLeft}},
      {6,
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Portrait, Corner::BottomLeft},
       {Shape::Landscape, Corner::BottomRight}},
      {8,
       {Shape::Landscape, Corner::TopLeft},
       {Shape::Portrait, Corner::TopRight},
       {Shape::Landscape, Corner::BottomRight}},
  };
  for (const auto& c : cases) {
    WriteTaggedPhoto(m_folder / ("o" + std::to_string(c.orientation) + ".jpg"), c.orientation, kRed,
                     kBlue);
  }
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
    EXPECT_TRUE(ShowsScene(c.mode2.shape, c.mode2.corner)) << "mode 2: " << Name(c.mode2.corner);
    Press("e");
    EXPECT_TRUE(ShowsScene(c.mode0.shape, c.mode0.corner)) << "mode 0: " << Name(c.mode0.corner);
    Press("r");
    EXPECT_TRUE(ShowsScene(c.mode1.shape, c.mode1.corner)) << "mode 1: " << Name(c.mode1.corner);
    Press("e");
    EXPECT_TRUE(ShowsScene(c.mode2.shape, c.mode2.corner)) << "mode 2 again";
    Press("Right");
  }
}

// ".GIF" goes to the toolkit's loader, which never turns; ".gif" followed by more goes to the
// component. The same tagged JPEG under both names shows the difference.
TEST_F(ComponentTest, GifNamesGoToTheToolkitOthersToTheComponent) {
  if (!ComponentBuilt()) GTEST_SKIP() << "the decoding component is not built";
  WriteTaggedPhoto(m_folder / "p.GIF", 6, kRed, kBlue);
  std::filesystem::copy_file(m_folder / "p.GIF", m_folder / "p.gif.jpg");
  WriteSolidPicture(m_folder / "x.gif.png", 300, 200, kGreen, "PNG");
  Start();
  EXPECT_TRUE(ShowsScene(Shape::Portrait, Corner::BottomLeft)) << "p.GIF, as stored";
  Press("Right");
  EXPECT_TRUE(ShowsScene(Shape::Landscape, Corner::TopLeft)) << "p.gif.jpg, upright";
  Press("Right");
  EXPECT_TRUE(Shows(*m_window, kGreen)) << "x.gif.png";
}

}  // namespace
}  // namespace lumora::e2e
