// The keys and mouse buttons, pressed for real on the program's window.
#include <gtest/gtest.h>

#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

using CommandsTest = ViewerTest;

TEST_F(CommandsTest, BrowsesWithWrapAround) {
  WriteThreePictures();
  StartProgram({m_folder.Path().string()});
  const auto window = MainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(Shows(*window, kRed)) << m_program->Output();
  const struct {
    const char* key;
    Rgb shows;
  } steps[] = {
      {"Right", kGreen}, {"space", kBlue}, {"Tab", kRed},    {"Left", kBlue}, {"BackSpace", kGreen},
      {"End", kBlue},    {"Home", kRed},   {"Prior", kBlue}, {"Next", kRed},  {"q", kRed},
  };
  for (const auto& step : steps) {
    Press(step.key);
    EXPECT_TRUE(Shows(*window, step.shows)) << step.key;
  }
  const int cx = window->rect.x + 525, cy = 525;
  m_x.Click(1, cx, cy);
  EXPECT_TRUE(Shows(*window, kGreen)) << "left button";
  m_x.Click(3, cx, cy);
  EXPECT_TRUE(Shows(*window, kRed)) << "right button";
  m_x.Click(3, cx, 20);  // on the window's own surface, above the picture
  EXPECT_TRUE(Shows(*window, kBlue)) << "right button off the picture";
  EXPECT_TRUE(m_program->Running());
}

TEST_F(CommandsTest, TogglesTheCaption) {
  WriteThreePictures();
  StartProgram({m_folder.Path().string()});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed));
  const auto captionShown = [&] { return CaptionShown(*window); };
  EXPECT_TRUE(captionShown());
  Press("t");
  EXPECT_TRUE(XClient::WaitUntil([&] { return !captionShown(); }, 3s));
  Press("n");
  EXPECT_TRUE(XClient::WaitUntil(captionShown, 3s));
}

TEST_F(CommandsTest, PlacesTheWindow) {
  WriteThreePictures();
  StartProgram({m_folder.Path().string()});
  auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed));
  m_x.SetNumLock(true);
  const auto windowIs = [&](const Rect& rect) {
    return XClient::WaitUntil(
        [&] {
          const auto w = MainWindow();
          return w && w->rect == rect;
        },
        3s);
  };
  // Keypad 4: 50 twips left, 3.33 pixels, so the left edge lands on a whole pixel 3 to the left.
  Press("KP_4");
  EXPECT_TRUE(windowIs({867, 0, 1050, 1050}));
  // Corner presets: a third of the screen height, 360 pixels.
  Press("KP_7");
  EXPECT_TRUE(windowIs({0, 0, 360, 360}));
  Press("KP_3");
  EXPECT_TRUE(windowIs({1560, 720, 360, 360}));
  Press("KP_1");
  EXPECT_TRUE(windowIs({0, 720, 360, 360}));
  Press("KP_9");
  EXPECT_TRUE(windowIs({1560, 0, 360, 360}));
  // The picture is fitted anew: 300 x 200 in a 360 square is 360 x 240.
  EXPECT_TRUE(Near(m_x.Pixel(1560 + 180, 180), kRed));
  EXPECT_EQ(m_x.Pixel(1560 + 180, 50), kBlack);
  // Full screen, and back to where it was.
  Press("f");
  EXPECT_TRUE(windowIs({0, 0, 1920, 1080}));
  Press("Return");
  EXPECT_TRUE(windowIs({1560, 0, 360, 360}));
  Press("F11");
  EXPECT_TRUE(windowIs({0, 0, 1920, 1080}));
  Press("F11");
  EXPECT_TRUE(windowIs({1560, 0, 360, 360}));
  // With Num Lock off, keypad 6 is the Right arrow: the next picture.
  m_x.SetNumLock(false);
  Press("KP_Right");
  window = MainWindow();
  EXPECT_TRUE(Shows(*window, kGreen));
  EXPECT_TRUE(windowIs({1560, 0, 360, 360}));
}

TEST_F(CommandsTest, RunsAndStopsASlideShow) {
  WriteThreePictures();
  StartProgram({m_folder.Path().string()});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed));
  Press("1");
  EXPECT_TRUE(Shows(*window, kGreen, 3s));
  Press("0");
  ASSERT_TRUE(Shows(*window, kGreen));
  // Stopped: nothing advances for longer than the interval.
  EXPECT_FALSE(Shows(*window, kBlue, 1500ms));
}

TEST_F(CommandsTest, HelpIsAModalBox) {
  WriteThreePictures();
  StartProgram({m_folder.Path().string()});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed));
  for (const char* key : {"F1", "slash", "question"}) {
    Press(key);
    const auto box = m_x.WaitForWindow(
        [](const TopLevel& t) { return t.rect.width < 1000 && t.rect.height > 40; }, 5s);
    ASSERT_TRUE(box) << key;
    EXPECT_EQ(box->title, "Lumora");
    // A box mapped only just now may not take input yet: press again until it goes.
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
      m_x.PointAt(box->rect.x + box->rect.width / 2, box->rect.y + box->rect.height / 2);
      m_x.Key("Return");
      closed = XClient::WaitUntil([&] { return m_x.TopLevels().size() == 1; }, 1s);
    }
    EXPECT_TRUE(closed) << key;
  }
  Press("Right");
  EXPECT_TRUE(Shows(*window, kGreen));
}

TEST_F(CommandsTest, QuitKeysEndWithStatusZero) {
  WriteThreePictures();
  for (const char* key : {"x", "z", "c", "Escape", "F4"}) {
    StartProgram({m_folder.Path().string()});
    const auto window = MainWindow();
    ASSERT_TRUE(window && Shows(*window, kRed)) << key;
    Press(key);
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << key;
    m_x.WaitUntil([&] { return m_x.TopLevels().empty(); }, 2s);
  }
}

}  // namespace
}  // namespace lumora::e2e
