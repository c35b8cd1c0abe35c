// The packages unpacked into a temporary root, and the program run from there on its own X
// server: the viewer alone reads with Qt; with the component beside it, libvips decodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/x11_session.h"
#include "tests/package/debs.h"

namespace lumora::package {
namespace {

using e2e::Rgb;
using e2e::TopLevel;
using namespace std::chrono_literals;

constexpr Rgb kRed = 0xd02020, kGreen = 0x20b040;
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

class InstalledTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HasProgram("dpkg-deb")) return;
    s_viewer = FindDeb(LUMORA_DEB_DIR, "lumora");
    s_component = FindDeb(LUMORA_DEB_DIR, "lumora-gflax");
    if (!s_viewer) return;
    s_alone = new e2e::TempFolder;
    Extract(*s_viewer, s_alone->Path());
    if (s_component) {
      s_full = new e2e::TempFolder;
      Extract(*s_viewer, s_full->Path());
      Extract(*s_component, s_full->Path());
    }
    s_server = new e2e::XvfbServer(kScreenWidth, kScreenHeight);
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_full;
    delete s_alone;
  }

  void SetUp() override {
    if (!s_server)
      GTEST_SKIP() << "no packages in " LUMORA_DEB_DIR " (dpkg-deb or dpkg-dev missing?)";
    m_x = std::make_unique<e2e::XClient>(s_server->Name());
  }

  void Start(const e2e::TempFolder& root) {
    m_program = std::make_unique<e2e::Program>(
        s_server->Name(),
        std::vector<std::string>{(root.Path() / "usr/bin/lumora").string(), m_pictures.Path()});
  }

  // The program's window is a large square; the usage box is a wide, low one.
  static bool IsMainWindow(const TopLevel& t) {
    return t.rect.width >= 600 && t.rect.height >= 600;
  }
  static bool IsMessageBox(const TopLevel& t) { return t.rect.height > 40 && t.rect.height < 400; }

  std::optional<TopLevel> MainWindow() { return m_x->WaitForWindow(IsMainWindow); }

  bool Shows(const TopLevel& window, Rgb colour) {
    const int cx = window.rect.x + window.rect.width / 2,
              cy = window.rect.y + window.rect.height / 2;
    return e2e::XClient::WaitUntil([&] { return e2e::Near(m_x->Pixel(cx, cy), colour); }, 10s);
  }

  static inline std::optional<std::filesystem::path> s_viewer, s_component;
  static inline e2e::TempFolder* s_alone = nullptr;
  static inline e2e::TempFolder* s_full = nullptr;
  static inline e2e::XvfbServer* s_server = nullptr;
  std::unique_ptr<e2e::XClient> m_x;
  std::unique_ptr<e2e::Program> m_program;
  e2e::TempFolder m_pictures;
};

TEST_F(InstalledTest, ViewerAloneShowsWhatQtReads) {
  e2e::WriteSolidPicture(m_pictures / "a.bmp", 200, 100, kRed);
  Start(*s_alone);
  const auto window = MainWindow();
  ASSERT_TRUE(window) << m_program->Output();
  const int side = kScreenHeight - 30;
  EXPECT_EQ(window->rect, (e2e::Rect{kScreenWidth - side, 0, side, side}));
  EXPECT_EQ(window->title, "Lumora");
  EXPECT_TRUE(Shows(*window, kRed)) << std::hex << m_x->Pixel(window->rect.x + side / 2, side / 2);
  EXPECT_TRUE(m_program->Running());
}

// A PNG is no picture without the component: the folder lists none, so the usage box comes.
TEST_F(InstalledTest, ViewerAloneListsNoPng) {
  e2e::WriteSolidPicture(m_pictures / "a.png", 200, 100, kGreen);
  Start(*s_alone);
  const auto box = m_x->WaitForWindow(IsMessageBox);
  ASSERT_TRUE(box) << m_program->Output();
  EXPECT_EQ(box->title, "Lumora");
  EXPECT_TRUE(m_program->Running()) << "the usage box waits to be closed";
}

// Unpacked together, the program finds the module in ../lib/lumora/ and its helper beside it,
// where libvips decodes the PNG.
TEST_F(InstalledTest, WithComponentDecodesPng) {
  if (!LUMORA_WITH_COMPONENT) GTEST_SKIP() << "this build has no decoding component (libvips)";
  ASSERT_TRUE(s_full) << "no lumora-gflax package in " LUMORA_DEB_DIR;
  ASSERT_TRUE(std::filesystem::exists(s_full->Path() / "usr/lib/lumora/GflAx.GflAx.so"));
  e2e::WriteSolidPicture(m_pictures / "a.png", 200, 100, kGreen);
  Start(*s_full);
  const auto window = MainWindow();
  ASSERT_TRUE(window) << m_program->Output();
  EXPECT_TRUE(Shows(*window, kGreen)) << m_program->Output();
  for (const auto& top : m_x->TopLevels()) EXPECT_FALSE(IsMessageBox(top)) << top.title;
  EXPECT_TRUE(m_program->Running());
}

}  // namespace
}  // namespace lumora::package
