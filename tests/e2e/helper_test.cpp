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
};

TEST_P(HelperFaultTest, PictureFailsAndTheNextComes) {
  const int signal = GetParam();
  WriteSolidPicture(m_folder / "1-red.jpg", 300, 200, kRed);
  // 49 megapixels of PNG, which no decoder reduces on the way: most of a second in the helper.
  WriteSolidPicture(m_folder / "2-big.png", 7000, 7000, kBlue);
  // Empty for now: it fails at once, before any helper sees it.
  const std::string next = m_folder / "3-next.png";
  WriteText(next, "");
  StartProgram({m_folder.Path().string()});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed)) << m_program->Output();
  std::vector<bool> shownCaption = CaptionMask(m_x, *window);
  // The big picture is read ahead as soon as the first is shown; it is asked for now.
  Press("Right");
  const auto helper = BusyHelper();
  ASSERT_TRUE(helper) << "no helper at the big picture";
  ASSERT_EQ(::kill(*helper, signal), 0);
  WriteSolidPicture(next, 300, 200, kGreen);
  if (signal == SIGSTOP) {
    // A stuck helper holds up nothing: the next picture comes at once, and the stuck one is
    // only looked at again when it is asked for.
    EXPECT_TRUE(
        XClient::WaitUntil([&] { return StateOf(*helper).value_or(ProcessState{}).state == 'T'; }));
    Press("Right");
    EXPECT_TRUE(Shows(*window, kGreen)) << "waited on the stopped helper";
    EXPECT_EQ(StateOf(*helper).value_or(ProcessState{}).state, 'T') << "ended before its deadline";
    shownCaption = CaptionMask(m_x, *window);
    Press("Left");
  }
  // Black with its own caption, once the helper is gone (at the deadline, when stopped).
  const auto bigCaption = NewCaption(*window, shownCaption, 30s);
  ASSERT_TRUE(bigCaption) << m_program->Output();
  EXPECT_TRUE(Shows(*window, kBlack));
  EXPECT_TRUE(XClient::WaitUntil([&] { return !StateOf(*helper); })) << "not reaped";
  // The next picture, anew, from a fresh helper.
  WriteSolidPicture(next, 300, 200, signal == SIGSTOP ? kRed : kGreen, "PNG");
  Press("Right");
  EXPECT_TRUE(Shows(*window, signal == SIGSTOP ? kRed : kGreen)) << m_program->Output();
  EXPECT_NE(CaptionMask(m_x, *window), *bigCaption);
  const auto helpers = HelperProcesses(m_program->Pid());
  EXPECT_EQ(std::count(helpers.begin(), helpers.end(), *helper), 0);
  EXPECT_FALSE(ExtraWindow(m_x));
  Press("x");
  EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, HelperFaultTest, ::testing::Values(SIGKILL, SIGSEGV, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace lumora::e2e
