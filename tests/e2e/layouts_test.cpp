// The keys on French, German and Russian keyboards, pressed by key code on the
// program's window: the digit row goes by position, letters by the layout (or
// by the US letter at the position), symbol keys by what they carry.
#include <gtest/gtest.h>

#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

// X key codes (evdev's, as Xvfb has them), named after a US keyboard's keys.
constexpr unsigned kUs1 = 10, kUs6 = 15, kUs7 = 16, kUs0 = 19, kUsEquals = 21, kUsT = 28, kUsY = 29,
                   kUsZ = 52, kUsX = 53, kUsN = 57;
constexpr bool kShift = true;

class LayoutsTest : public ViewerTest {
 protected:
  // The three pictures on a keyboard of these layouts; red on screen.
  void StartOn(const std::string& layouts) {
    m_x.SetLayout(layouts);
    m_x.LockGroup(0);
    WriteThreePictures();
    StartProgram({m_folder.Path().string()});
    m_window = MainWindow();
    ASSERT_TRUE(m_window && Shows(*m_window, kRed)) << m_program->Output();
  }

  void PressCode(unsigned code, bool shift = false) {
    m_x.PointAt(m_window->rect.x + m_window->rect.width / 2,
                m_window->rect.y + m_window->rect.height / 2);
    m_x.KeyByCode(code, shift);
  }

  Rect WindowRect() {
    const auto window = MainWindow();
    return window ? window->rect : Rect{};
  }

  // Presses Right and waits for the colour: every press before it has been handled.
  void ExpectNext(Rgb colour) {
    Press("Right");
    ASSERT_TRUE(Shows(*m_window, colour));
  }

  std::optional<TopLevel> m_window;
};

TEST_F(LayoutsTest, FrenchDigitRowSetsAndStopsTheSlideShow) {
  StartOn("fr");
  PressCode(kUs1);  // types &
  // A one-second show; the 7 that & is on a US keyboard would take 7.
  EXPECT_TRUE(Shows(*m_window, kGreen, 3s));
  PressCode(kUs0);  // types à
  ASSERT_TRUE(Shows(*m_window, kGreen));
  EXPECT_FALSE(Shows(*m_window, kBlue, 1500ms));
}

TEST_F(LayoutsTest, FrenchSixKeyLeavesTheSizeAndTheEqualsKeyGrows) {
  StartOn("fr");
  const Rect start = WindowRect();
  PressCode(kUs6);  // types -
  PressCode(kUs0);
  ExpectNext(kGreen);
  EXPECT_EQ(WindowRect(), start);
  PressCode(kUsEquals, kShift);  // types +
  EXPECT_TRUE(XClient::WaitUntil([&] { return WindowRect().height > start.height; }, 3s));
}

TEST_F(LayoutsTest, GermanZQuitsAndYDoesNot) {
  StartOn("de");
  PressCode(kUsZ);  // types y
  ExpectNext(kGreen);
  EXPECT_TRUE(m_program->Running());
  PressCode(kUsY);  // types z
  EXPECT_EQ(m_program->WaitForExit(5s), 0);
}

TEST_F(LayoutsTest, GermanShiftSevenSetsAnIntervalAndOpensNoHelp) {
  StartOn("de");
  const Rect start = WindowRect();
  PressCode(kUs7, kShift);  // types /
  bool helpShown = false;
  EXPECT_TRUE(XClient::WaitUntil(
      [&] {
        helpShown = helpShown || m_x.TopLevels().size() > 1;
        return Near(m_x.Pixel(start.x + start.width / 2, start.height / 2), kGreen);
      },
      10s))
      << "no 7-second show";
  EXPECT_FALSE(helpShown);
  PressCode(kUs0, kShift);  // types =
  ExpectNext(kBlue);
  EXPECT_EQ(WindowRect(), start);
  EXPECT_EQ(m_x.TopLevels().size(), 1u);
}

TEST_F(LayoutsTest, RussianLettersGoByTheirPosition) {
  StartOn("ru");
  PressCode(kUsT);  // types е
  EXPECT_TRUE(XClient::WaitUntil([&] { return !CaptionShown(*m_window); }, 3s));
  PressCode(kUsN, kShift);  // types Т
  EXPECT_TRUE(XClient::WaitUntil([&] { return CaptionShown(*m_window); }, 3s));
  PressCode(kUsX);  // types ч
  EXPECT_EQ(m_program->WaitForExit(5s), 0);
}

TEST_F(LayoutsTest, FollowsLayoutAndGroupChangesWhileRunning) {
  StartOn("us");
  m_x.SetLayout("de");
  PressCode(kUsZ);  // now y
  ExpectNext(kGreen);
  EXPECT_TRUE(m_program->Running());
  m_x.SetLayout("us,ru");
  m_x.LockGroup(1);
  PressCode(kUsT);  // types е
  EXPECT_TRUE(XClient::WaitUntil([&] { return !CaptionShown(*m_window); }, 3s));
  PressCode(kUsZ);  // types я
  EXPECT_EQ(m_program->WaitForExit(5s), 0);
}

}  // namespace
}  // namespace lumora::e2e
