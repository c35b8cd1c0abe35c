// Start-up and the first picture, seen on the screen of a real X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/qt/directory_listing.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

TEST_F(ViewerTest, ShowsTheFirstPictureFittedCentredAndCaptioned) {
  WriteSolidPicture(m_folder / "b.bmp", 100, 300, kGreen);
  WriteSolidPicture(m_folder / "A.jpg", 400, 200, kRed);
  std::filesystem::copy_file(FixturePath("blue-120x80.gif"), m_folder / "c.gif");
  WriteText(m_folder / "notes.txt", "not a picture");
  StartProgram({m_folder.Path().string()});

  const auto window = MainWindow();
  ASSERT_TRUE(window) << m_program->Output();
  // A square as tall as the screen less 30 pixels, at the top right.
  EXPECT_EQ(window->rect, (Rect{1920 - 1050, 0, 1050, 1050}));
  EXPECT_EQ(window->title, "Lumora");

  // A.jpg sorts first; 2:1, so it fills the width: 1050 x 525, centred.
  const int cx = window->rect.x + 525;
  ASSERT_TRUE(XClient::WaitUntil([&] { return Near(m_x.Pixel(cx, 525), kRed); }))
      << std::hex << m_x.Pixel(cx, 525);
  EXPECT_TRUE(Near(m_x.Pixel(window->rect.x + 2, 525), kRed));
  EXPECT_TRUE(Near(m_x.Pixel(window->rect.x + 1047, 525), kRed));
  EXPECT_TRUE(Near(m_x.Pixel(cx, 266), kRed));
  EXPECT_TRUE(Near(m_x.Pixel(cx, 784), kRed));
  EXPECT_EQ(m_x.Pixel(cx, 258), kBlack);
  EXPECT_EQ(m_x.Pixel(cx, 792), kBlack);
  EXPECT_EQ(m_x.Pixel(cx, 1040), kBlack);

  // The caption: white text at the top left, 120 twips (8 pixels) in.
  const auto caption = m_x.Pixels({window->rect.x, 0, 200, 20});
  const auto white =
      std::count_if(caption.begin(), caption.end(), [](Rgb p) { return Near(p, 0xffffff, 60); });
  EXPECT_GT(white, 10);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(caption[y * 200 + x], kBlack) << x << "," << y;
  EXPECT_TRUE(m_program->Running());
}

// A folder large enough to be read in parts while the program loads opens at its first picture
// and goes on in name order through pictures spread over its hash range, none lost.
TEST_F(ViewerTest, ALargeFolderOpensAtItsFirstPictureAndGoesOnInNameOrder) {
  for (int i = 0; i < 50000; ++i)
    std::ofstream(m_folder / ("z" + std::to_string(100000 + i * 7919 % 50000) + ".dat")).flush();
  // Twelve colours, each at least 0x60 apart in one channel from any other.
  std::vector<Rgb> colours;
  for (const Rgb r : {0x20u, 0x90u, 0xf0u})
    for (const Rgb g : {0x20u, 0xf0u})
      for (const Rgb b : {0x20u, 0xf0u}) colours.push_back(r << 16 | g << 8 | b);
  for (std::size_t i = 0; i < colours.size(); ++i)
    WriteSolidPicture(m_folder / ("p" + std::to_string(10 + i) + ".bmp"), 60, 40, colours[i]);
  WriteText(m_folder / ".0-hidden.jpg", "a dot file sorts first but is never listed");
  const std::string folder = m_folder.Path().string();
  if (!platform::qt::ListsInStretches(folder, platform::qt::kStretchedFolderSize))
    GTEST_SKIP() << folder << " is no large hashed ext4 folder";
  StartProgram({folder});

  const auto window = MainWindow();
  ASSERT_TRUE(window) << m_program->Output();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i > 0) m_x.Key("Right");
    ASSERT_TRUE(Shows(*window, colours[i])) << i << " " << std::hex << Centre(*window);
  }
  m_x.Key("Home");
  EXPECT_TRUE(Shows(*window, colours[0])) << std::hex << Centre(*window);
  EXPECT_TRUE(m_program->Running());
}

// The folder is the whole command line: words that Qt would take for its own options are part
// of the folder's name.
TEST_F(ViewerTest, NoArgumentIsTakenForAnOptionOfTheToolkit) {
  const std::vector<std::vector<std::string>> cases = {
      {"My", "-style", "Pics"}, {"a", "-reverse"}, {"b", "-platform", "offscreen"}};
  for (const auto& words : cases) {
    std::string name;
    for (const auto& word : words) name += (name.empty() ? "" : " ") + word;
    SCOPED_TRACE(name);
    const std::filesystem::path folder = m_folder.Path() / name;
    std::filesystem::create_directory(folder);
    WriteSolidPicture(folder / "p.jpg", 300, 200, kRed);
    std::vector<std::string> args = words;
    args[0] = (m_folder.Path() / words[0]).string();
    StartProgram(args);
    const auto window = MainWindow();
    ASSERT_TRUE(window) << m_program->Output();
    EXPECT_TRUE(Shows(*window, kRed)) << m_program->Output();
    EXPECT_TRUE(CaptionShown(*window));
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
}

// Bad input: the window is shown, then the usage message; OK ends the program with status 2.
TEST_F(ViewerTest, BadInputShowsTheUsageMessageAndEnds) {
  WriteText(m_folder / "notes.txt", "no picture here");
  // A folder without pictures: without the decoding component, which would
  // list the text file.
  const std::vector<std::vector<std::string>> cases = {
      {}, {(m_folder.Path() / "missing").string()}, {m_folder.Path().string()}};
  for (const auto& args : cases) {
    StartProgram(args, {}, Component::None);
    const auto box = FocusedBox();
    ASSERT_TRUE(box) << m_program->Output();
    EXPECT_EQ(box->title, "Lumora");
    const auto window = MainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->rect, (Rect{1920 - 1050, 0, 1050, 1050}));
    EXPECT_TRUE(m_program->Running());
    m_x.Key("Return");
    EXPECT_EQ(m_program->WaitForExit(5s), 2) << m_program->Output();
    m_x.WaitUntil([&] { return m_x.TopLevels().empty(); }, 2s);
  }
}

}  // namespace
}  // namespace lumora::e2e
