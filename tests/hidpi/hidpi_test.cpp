// At QT_SCALE_FACTOR=2 a picture must be drawn from its own pixels onto device pixels, not
// from a half-resolution copy blown up, and the caption's text must keep its point size.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/x11_session.h"

namespace lumora::e2e {
namespace {

// At scale 2 the window is 2 x (430 - 30) = 800 device pixels square: the checkerboard fits
// it one picture pixel to one device pixel.
constexpr int kScreenWidth = 1400, kScreenHeight = 860, kBoard = 800;

class HiDpiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new XvfbServer(kScreenWidth, kScreenHeight); }
  static void TearDownTestSuite() { delete s_server; }

  // Starts the program on the folder at a scale factor and returns its window.
  std::optional<TopLevel> Start(const TempFolder& folder, const std::string& scale) {
    m_program = std::make_unique<Program>(
        s_server->Name(), std::vector<std::string>{LUMORA_PROGRAM, folder.Path().string()},
        std::map<std::string, std::string>{{"QT_SCALE_FACTOR", scale}});
    return m_x.WaitForWindow([](const TopLevel& t) { return t.rect.width >= 600; });
  }

  static inline XvfbServer* s_server = nullptr;
  XClient m_x{s_server->Name()};
  std::unique_ptr<Program> m_program;
};

bool IsWhite(Rgb p) { return Near(p, 0xffffff, 40); }
bool IsBlack(Rgb p) { return Near(p, 0x000000, 40); }

TEST_F(HiDpiTest, PictureKeepsItsPixelDetail) {
  TempFolder folder;
  QImage board(kBoard, kBoard, QImage::Format_RGB32);
  for (int y = 0; y < kBoard; ++y)
    for (int x = 0; x < kBoard; ++x) board.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
  ASSERT_TRUE(board.save(QString::fromStdString(folder / "board.bmp")));

  const auto window = Start(folder, "2");
  ASSERT_TRUE(window) << m_program->Output();
  ASSERT_EQ(window->rect, (Rect{kScreenWidth - kBoard, 0, kBoard, kBoard}));

  // A block below the caption: every pixel black or white, each differing from its right and
  // lower neighbour. A picture scaled up from half resolution shows 2 x 2 blocks or grey.
  const Rect block{window->rect.x + 300, 300, 200, 200};
  ASSERT_TRUE(XClient::WaitUntil([&] { return IsWhite(m_x.Pixel(block.x + 1, block.y)); }))
      << std::hex << m_x.Pixel(block.x + 1, block.y);
  const auto pixels = m_x.Pixels(block);
  int alternating = 0, checked = 0;
  for (int y = 0; y + 1 < block.height; ++y) {
    for (int x = 0; x + 1 < block.width; ++x) {
      const Rgb p = pixels[y * block.width + x];
      const Rgb right = pixels[y * block.width + x + 1], below = pixels[(y + 1) * block.width + x];
      ++checked;
      if ((IsWhite(p) && IsBlack(right) && IsBlack(below)) ||
          (IsBlack(p) && IsWhite(right) && IsWhite(below)))
        ++alternating;
    }
  }
  EXPECT_GE(alternating, checked * 99 / 100) << alternating << " of " << checked;
}

// The rows and columns of the window's top-left corner that hold caption text.
struct TextBox {
  int top = 0, bottom = -1, left = 0, right = -1;
  int Height() const { return bottom - top + 1; }
  int Width() const { return right - left + 1; }
};

TextBox CaptionText(XClient& x, const TopLevel& window) {
  const Rect corner{window.rect.x, 0, 400, 100};
  const auto pixels = x.Pixels(corner);
  TextBox box{corner.height, -1, corner.width, -1};
  for (int row = 0; row < corner.height; ++row)
    for (int col = 0; col < corner.width; ++col)
      if (Near(pixels[row * corner.width + col], 0xffffff, 100)) {
        box.top = std::min(box.top, row), box.bottom = std::max(box.bottom, row);
        box.left = std::min(box.left, col), box.right = std::max(box.right, col);
      }
  return box;
}

TEST_F(HiDpiTest, CaptionKeepsItsPointSize) {
  TempFolder folder;
  // Wide and dark, so the top of the window above it is black but for the caption; the name
  // has letters above and below the line.
  WriteSolidPicture(folder / "Hjgpq.bmp", 800, 100, 0x202060);

  std::map<std::string, TextBox> text;
  for (const std::string scale : {"1", "2"}) {
    const auto window = Start(folder, scale);
    ASSERT_TRUE(window) << m_program->Output();
    ASSERT_TRUE(XClient::WaitUntil([&] { return CaptionText(m_x, *window).Height() > 4; }))
        << "no caption at scale " << scale;
    text[scale] = CaptionText(m_x, *window);
    m_program.reset();
    ASSERT_TRUE(XClient::WaitUntil([&] {
      const auto tops = m_x.TopLevels();
      return std::none_of(tops.begin(), tops.end(),
                          [](const TopLevel& t) { return t.rect.width >= 600; });
    }));
  }
  const double heightRatio = double(text["2"].Height()) / text["1"].Height();
  const double widthRatio = double(text["2"].Width()) / text["1"].Width();
  EXPECT_NEAR(heightRatio, 2.0, 0.4) << text["1"].Height() << " -> " << text["2"].Height();
  EXPECT_NEAR(widthRatio, 2.0, 0.4) << text["1"].Width() << " -> " << text["2"].Width();
  // 120 twips from the window's left: 8 pixels at 96 DPI, 16 device pixels at scale 2.
  EXPECT_GE(text["1"].left, 8);
  EXPECT_GE(text["2"].left, 16);
  std::printf("caption text %dx%d at scale 1, %dx%d at scale 2\n", text["1"].Width(),
              text["1"].Height(), text["2"].Width(), text["2"].Height());
}

}  // namespace
}  // namespace lumora::e2e
