// Faults from outside while the program runs: its folder goes away, or its
// display does.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/robust_support.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

using FaultsTest = ViewerTest;

// Ended by Qt's exit() rather than its own quick end, the program would have
// LeakSanitizer stop all its threads at exit, which faults among libvips'
// workers; sanitizer builds check leaks in the tests of the parts instead.
std::map<std::string, std::string> NoLeakCheck() { return WithAsanOption("detect_leaks=0"); }

// The list was read at start; what is gone is shown as black with its name.
TEST_F(FaultsTest, FolderRemovedWhileRunning) {
  for (const auto component : {Component::AsBuilt, Component::None}) {
    auto folder = std::make_unique<TempFolder>();
    WriteSolidPicture(*folder / "1.jpg", 300, 200, kRed);
    WriteSolidPicture(*folder / "2.bmp", 300, 200, kGreen);
    StartProgram({folder->Path().string()}, {}, component);
    const auto window = MainWindow();
    ASSERT_TRUE(window && Shows(*window, kRed)) << m_program->Output();
    folder.reset();
    std::vector<bool> previous = CaptionMask(m_x, *window);
    for (int press = 0; press < 3; ++press) {
      Press("Right");
      // Each press shows the other name over black.
      const auto caption = NextCaption(*window, previous);
      ASSERT_TRUE(caption) << "press " << press;
      EXPECT_TRUE(Presented(*window, kBlack)) << "press " << press;
      previous = *caption;
    }
    EXPECT_FALSE(ExtraWindow(m_x));
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
}

// With its X server gone the program ends, with a failure status but not by
// a signal, so it leaves no core dump.
TEST_F(FaultsTest, DisplayLostEndsWithoutACore) {
  WriteThreePictures();
  for (const char* moment : {"idle", "slide show"}) {
    SCOPED_TRACE(moment);
    auto server = std::make_unique<XvfbServer>(800, 600);
    auto x = std::make_unique<XClient>(server->Name());
    Program program(server->Name(), {LUMORA_PROGRAM, m_folder.Path().string()}, NoLeakCheck());
    ASSERT_TRUE(x->WaitForWindow([](const TopLevel& t) { return t.rect.width > 400; }))
        << program.Output();
    if (std::string(moment) == "slide show") {
      x->PointAt(400, 300);
      x->Key("1");
    }
    x.reset();
    server.reset();
    const auto status = program.WaitForExit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by signal " << *status - 128 << "\n" << program.Output();
  }
  // No display at all when it starts: a number no server here takes (they
  // take the lowest free one), so no other test's server answers instead.
  Program program(":64999", {LUMORA_PROGRAM, m_folder.Path().string()}, NoLeakCheck());
  const auto status = program.WaitForExit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_NE(*status, 0);
  EXPECT_LT(*status, 128) << "ended by signal " << *status - 128 << "\n" << program.Output();
}

}  // namespace
}  // namespace lumora::e2e
