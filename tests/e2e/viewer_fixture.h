// One Xvfb server for a suite; each test starts the program on its own folder.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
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
  // that was built; or a copy of it (the executable and its module) alone in a folder, which
  // finds none.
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

  Rgb Centre(const TopLevel& window) {
    return m_x.Pixel(window.rect.x + window.rect.width / 2, window.rect.y + window.rect.height / 2);
  }

  // Waits until the centre of the window shows the colour.
  bool Shows(const TopLevel& window, Rgb colour, std::chrono::milliseconds timeout = 5s) {
    return XClient::WaitUntil([&] { return Near(Centre(window), colour); }, timeout);
  }

  // Watches the centre of the window for the whole time: whether it kept the colour.
  bool Keeps(const TopLevel& window, Rgb colour, std::chrono::milliseconds time) {
    return !XClient::WaitUntil([&] { return !Near(Centre(window), colour); }, time);
  }

  bool CaptionShown(const TopLevel& window) { return WhiteCount(CaptionMask(m_x, window)) >= 10; }

  // Waits until the caption holds text that differs from `other`; the mask. The picture is
  // drawn with its caption, so once a new name is there its picture is on screen.
  std::optional<std::vector<bool>> NextCaption(const TopLevel& window,
                                               const std::vector<bool>& other,
                                               std::chrono::milliseconds timeout = 10s) {
    std::vector<bool> mask;
    if (!XClient::WaitUntil(
            [&] {
              mask = CaptionMask(m_x, window);
              return WhiteCount(mask) >= 10 && mask != other;
            },
            timeout))
      return std::nullopt;
    return mask;
  }

  // The centre comes to the colour and keeps it a while. Called once a new caption is there,
  // which is drawn with its picture: a black centre is then the picture, not a window not yet
  // drawn, and a moment is all the picture may lag its caption.
  bool Presented(const TopLevel& window, Rgb colour) {
    return Shows(window, colour, 2s) && Keeps(window, colour, 200ms);
  }

  // A message box, once it is mapped and holds the input focus: a key sent before then goes
  // to the window the box blocks, and is lost.
  std::optional<TopLevel> FocusedBox(std::chrono::milliseconds timeout = 10s) {
    return m_x.WaitForWindow(
        [&](const TopLevel& t) {
          return t.rect.width < 1000 && t.rect.height > 40 && m_x.FocusWindow() == t.id;
        },
        timeout);
  }

  // Closes the focused box with Return; whether it went within the time.
  bool CloseBox(const TopLevel& box, std::chrono::milliseconds timeout = 5s) {
    m_x.Key("Return");
    return XClient::WaitUntil(
        [&] {
          for (const auto& top : m_x.TopLevels())
            if (top.id == box.id) return false;
          return true;
        },
        timeout);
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

  // A copy of the program, the executable and the files named, from beside it as built.
  static std::string CopyOfProgram(const TempFolder& folder,
                                   std::initializer_list<const char*> files) {
    const std::filesystem::path built = std::filesystem::path(LUMORA_PROGRAM).parent_path();
    const std::string copy = folder / "lumora";
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(LUMORA_PROGRAM, copy);
      for (const char* file : files) std::filesystem::copy_file(built / file, folder / file);
    }
    return copy;
  }

  static std::string ProgramWithoutComponent() {
    static const TempFolder folder;
    return CopyOfProgram(folder, {"lumora-program.so"});
  }

  // A copy of the program with the component's module beside it and not its libvips helper.
  static std::string ProgramWithoutHelper() {
    static const TempFolder folder;
    return CopyOfProgram(folder, {"lumora-program.so", "GflAx.GflAx.so"});
  }

  static inline XvfbServer* s_server = nullptr;
  XClient m_x{s_server->Name()};
  std::unique_ptr<Program> m_program;
  TempFolder m_folder;
};

}  // namespace lumora::e2e
