// The component's libvips helper killed, crashed or stopped in the middle of a decode under the
// running program: the picture shows black with its caption as an unreadable file does, the
// program goes on answering keys, and the next picture decodes in a fresh helper.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "tests/e2e/robust_support.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

class HelperFaultTest : public ViewerTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::filesystem::path(LUMORA_PROGRAM).parent_path() /
                                 "gflax-vips"))
      GTEST_SKIP() << "the decoding component is not built";
  }

  // The program's helper at a large picture: the first whose resident memory passes 100 MB.
  std::optional<pid_t> BusyHelper() {
    std::optional<pid_t> busy;
    XClient::WaitUntil(
        [&] {
          for (const pid_t helper : HelperProcesses(m_program->Pid())) {
            const auto state = StateOf(helper);
            if (state && state->residentKb > 100 * 1024) busy = helper;
          }
          return busy.has_value();
        },
        30s);
    return busy;
  }

  // A red JPEG, then 49 megapixels of interlaced PNG, which the helper holds whole before it
  // can shrink them (most of a second), then a PNG that is empty for now and fails before any
  // helper sees it. The program started on them and moved on to the big one; the empty one's
  // path.
  std::string StartAtTheBigPicture() {
    WriteSolidPicture(m_folder / "1-red.jpg", 300, 200, kRed);
    WriteInterlacedPng(m_folder / "2-big.png", 7000, 7000, kBlue);
    const std::string next = m_folder / "3-next.png";
    WriteText(next, "");
    StartProgram({m_folder.Path().string()});
    m_window = MainWindow();
    EXPECT_TRUE(m_window && Shows(*m_window, kRed)) << m_program->Output();
    // The big picture is read ahead as soon as the first is shown; it is asked for now.
    Press("Right");
    return next;
  }

  // Waits until the caption differs from before and holds text; the new mask.
  std::optional<std::vector<bool>> NewCaption(const TopLevel& window,
                                              const std::vector<bool>& before,
                                              std::chrono::milliseconds timeout) {
    std::vector<bool> mask;
    if (!XClient::WaitUntil(
            [&] {
              mask = CaptionMask(m_x, window);
              return WhiteCount(mask) >= 10 && mask != before;
            },
            timeout))
      return std::nullopt;
    return mask;
  }

  std::optional<TopLevel> m_window;
};

TEST_P(HelperFaultTest, PictureFailsAndTheNextComes) {
  const int signal = GetParam();
  const std::string next = StartAtTheBigPicture();
  ASSERT_TRUE(m_window) << m_program->Output();
  const std::vector<bool> shownCaption = CaptionMask(m_x, *m_window);
  const auto helper = BusyHelper();
  ASSERT_TRUE(helper) << "no helper at the big picture";
  ASSERT_EQ(::kill(*helper, signal), 0);
  // Black with its own caption, once the helper is gone (at the deadline, when stopped).
  const auto bigCaption = NewCaption(*m_window, shownCaption, 30s);
  ASSERT_TRUE(bigCaption) << m_program->Output();
  EXPECT_TRUE(Shows(*m_window, kBlack));
  EXPECT_TRUE(XClient::WaitUntil([&] { return !StateOf(*helper); })) << "not reaped";
  // The next picture, made only now, from a fresh helper.
  WriteSolidPicture(next, 300, 200, kGreen);
  Press("Right");
  EXPECT_TRUE(Shows(*m_window, kGreen)) << m_program->Output();
  EXPECT_NE(CaptionMask(m_x, *m_window), *bigCaption);
  const auto helpers = HelperProcesses(m_program->Pid());
  EXPECT_EQ(std::count(helpers.begin(), helpers.end(), *helper), 0);
  EXPECT_FALSE(ExtraWindow(m_x));
  Press("x");
  EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, HelperFaultTest, ::testing::Values(SIGKILL, SIGSEGV, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A helper stuck at a picture holds up no key, with one decoding thread as with several: the
// next picture comes well before the stuck one's deadline.
TEST_F(HelperFaultTest, StuckHelperHoldsUpNoKey) {
  const std::string next = StartAtTheBigPicture();
  ASSERT_TRUE(m_window) << m_program->Output();
  const auto helper = BusyHelper();
  ASSERT_TRUE(helper) << "no helper at the big picture";
  ASSERT_EQ(::kill(*helper, SIGSTOP), 0);
  ASSERT_TRUE(
      XClient::WaitUntil([&] { return StateOf(*helper).value_or(ProcessState{}).state == 'T'; }));
  WriteSolidPicture(next, 300, 200, kGreen);
  Press("Right");
  EXPECT_TRUE(Shows(*m_window, kGreen, 5s)) << "waited on the stopped helper";
  // What the stuck helper was doing is never shown: back at the big picture, it comes anew or,
  // at the deadline, black.
  Press("Left");
  EXPECT_TRUE(XClient::WaitUntil(
      [&] {
        const Rgb centre = m_x.Pixel(m_window->rect.x + m_window->rect.width / 2,
                                     m_window->rect.y + m_window->rect.height / 2);
        return Near(centre, kBlue) || centre == kBlack;
      },
      30s));
  EXPECT_TRUE(m_program->Running()) << m_program->Output();
  Press("x");
  EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
}

}  // namespace
}  // namespace lumora::e2e
