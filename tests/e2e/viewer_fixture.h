// One Xvfb server for a suite; each test starts the program on its own folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/x11_session.h"

namespace lumora::e2e {

constexpr Rgb kRed = 0xd02020, kGreen = 0x20b040, kBlue = 0x2040c0, kBlack = 0x000000;

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new XvfbServer(1920, 1080); }
  static void TearDownTestSuite() { delete s_server; }

  // The program as built, which finds the decoding component beside it when
  // that was built; or a copy of it alone in a folder, which finds none.
  enum class Component { AsBuilt, None };

  void StartProgram(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    Component component = Component::AsBuilt) {
    std::vector<std::string> argv{component == Component::AsBuilt ? LUMORA_PROGRAM
                                                                  : ProgramWithoutComponent()};
    argv.insert(argv.end(), args.begin(), args.end());
    m_program = std::make_unique<Program>(s_server->Name(), argv, env);
  }

  // The program's window: the largest mapped top-level.
  std::optional<TopLevel> MainWindow() {
    std::optional<TopLevel> largest;
    XClient::WaitUntil([&] {
      for (const auto& top : m_x.TopLevels())
        if (!largest ||
            top.rect.width * top.rect.height > largest->rect.width * largest->rect.height)
          largest = top;
      return largest.has_value();
    });
    return largest;
  }

  // Waits until the centre of the window shows the colour.
  bool Shows(const TopLevel& window, Rgb colour, std::chrono::milliseconds timeout = 5s) {
    const int cx = window.rect.x + window.rect.width / 2,
              cy = window.rect.y + window.rect.height / 2;
    return XClient::WaitUntil([&] { return Near(m_x.Pixel(cx, cy), colour); }, timeout);
  }

  // Whether the caption's white text stands at the window's top left.
  bool CaptionShown(const TopLevel& window) {
    for (Rgb p : m_x.Pixels({window.rect.x, 0, 150, 16}))
      if (Near(p, 0xffffff, 60)) return true;
    return false;
  }

  // Presses a key over the program's window, wherever it is now.
  void Press(const std::string& keysym) {
    if (const auto window = MainWindow())
      m_x.PointAt(window->rect.x + window->rect.width / 2,
                  window->rect.y + window->rect.height / 2);
    m_x.Key(keysym);
  }

  // Three landscape pictures, red, green, blue in name order.
  void WriteThreePictures() {
    WriteSolidPicture(m_folder / "1.jpg", 300, 200, kRed);
    WriteSolidPicture(m_folder / "2.bmp", 300, 200, kGreen);
    std::filesystem::copy_file(FixturePath("blue-120x80.gif"), m_folder / "3.gif");
  }

  static std::string ProgramWithoutComponent() {
    static const TempFolder folder;
    const std::string copy = folder / "lumora";
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(LUMORA_PROGRAM, copy);
    return copy;
  }

  // A copy of the program with the component's module beside it and not its libvips helper.
  static std::string ProgramWithoutHelper() {
    static const TempFolder folder;
    const std::filesystem::path built = std::filesystem::path(LUMORA_PROGRAM).parent_path();
    const std::string copy = folder / "lumora";
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(LUMORA_PROGRAM, copy);
      std::filesystem::copy_file(built / "GflAx.GflAx.so", folder / "GflAx.GflAx.so");
    }
    return copy;
  }

  static inline XvfbServer* s_server = nullptr;
  XClient m_x{s_server->Name()};
  std::unique_ptr<Program> m_program;
  TempFolder m_folder;
};

}  // namespace lumora::e2e
