// The program on a folder of broken, huge and strangely named files: it walks
// them all with real key presses and stays alive, answering, captioned and
// within its memory bound; alone, each case starts, browses and quits cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "tests/e2e/robust_support.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

// Beyond what the program takes for a plain folder, no picture may cost more
// than the decoders' allocation limit.
constexpr long kAllocationLimitKb = 256 * 1024;

class HostileTest : public ViewerTest {
 protected:
  // Waits until the caption holds text that differs from `other`; the mask.
  std::optional<std::vector<bool>> NextCaption(const TopLevel& window,
                                               const std::vector<bool>& other) {
    std::vector<bool> mask;
    if (!XClient::WaitUntil(
            [&] {
              mask = CaptionMask(m_x, window);
              return WhiteCount(mask) >= 10 && mask != other;
            },
            10s))
      return std::nullopt;
    return mask;
  }

  // The peak memory of the program on a one-picture folder, in kB.
  long PlainPeakKb(Component component) {
    const TempFolder plain;
    WriteSolidPicture(plain / "a.jpg", 300, 200, kRed);
    StartProgram({plain.Path().string()}, MeasurableMemoryEnv(), component);
    const auto window = MainWindow();
    EXPECT_TRUE(window && Shows(*window, kRed));
    const long peak = StatusKb(m_program->Pid(), "VmHWM").value_or(0);
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0);
    return peak;
  }

  void WalkTheWholeFolder(Component component) {
    const long plainKb = PlainPeakKb(component);
    MakeHostile(m_folder.Path().string());
    const int listed = ListedCount("", component == Component::AsBuilt);
    StartProgram({m_folder.Path().string()}, MeasurableMemoryEnv(), component);
    const auto window = MainWindow();
    ASSERT_TRUE(window) << m_program->Output();
    const auto first = NextCaption(*window, {});
    ASSERT_TRUE(first) << "no caption at start";
    // Every press shows a new name, and the first name comes back after as
    // many presses as there are listed files.
    std::vector<bool> previous = *first;
    for (int press = 1; press <= listed; ++press) {
      Press("Right");
      const auto shown = NextCaption(*window, previous);
      ASSERT_TRUE(shown) << "no new caption after press " << press;
      ASSERT_TRUE(m_program->Running()) << "press " << press << "\n" << m_program->Output();
      ASSERT_FALSE(ExtraWindow(m_x)) << "a box after press " << press;
      if (press < listed)
        EXPECT_NE(*shown, *first) << "back at the first file after " << press << " of " << listed;
      else
        EXPECT_EQ(*shown, *first) << "not back at the first file after " << listed << " presses";
      previous = *shown;
    }
    const long peakKb = StatusKb(m_program->Pid(), "VmHWM").value_or(0);
    RecordProperty("peak_kb", std::to_string(peakKb));
    RecordProperty("plain_peak_kb", std::to_string(plainKb));
    EXPECT_LT(peakKb, plainKb + kAllocationLimitKb)
        << "peak " << peakKb << " kB; on a plain folder " << plainKb << " kB";
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
};

TEST_F(HostileTest, WalksTheWholeFolderWithTheComponent) { WalkTheWholeFolder(Component::AsBuilt); }

TEST_F(HostileTest, WalksTheWholeFolderWithoutTheComponent) { WalkTheWholeFolder(Component::None); }

// A picture replaced by one of another shape while it is shown, or while its
// neighbour is shown, is fitted anew at its next presentation; once deleted,
// the window is black.
TEST_F(HostileTest, FileReplacedOrDeletedWhileShown) {
  for (const auto component : {Component::AsBuilt, Component::None}) {
    SCOPED_TRACE(component == Component::AsBuilt ? "with the component" : "without it");
    const TempFolder folder;
    const std::string shown = folder / "a.jpg", neighbour = folder / "b.jpg";
    const std::string next = folder / "next.jpg";
    WriteSolidPicture(shown, 300, 200, kRed);
    WriteSolidPicture(neighbour, 300, 200, kBlue);
    StartProgram({folder.Path().string()}, {}, component);
    const auto window = MainWindow();
    ASSERT_TRUE(window && Shows(*window, kRed));
    const int left = window->rect.x + window->rect.width / 8, middle = window->rect.height / 2;
    EXPECT_TRUE(Near(m_x.Pixel(left, middle), kRed));
    const auto leftIsBlack = [&] {
      return XClient::WaitUntil([&] { return m_x.Pixel(left, middle) == kBlack; }, 5s);
    };
    // Portrait now: it fills the height, so the left eighth is black.
    WriteSolidPicture(next, 100, 300, kGreen, "JPEG");
    std::filesystem::rename(next, shown);
    Press("q");
    EXPECT_TRUE(Shows(*window, kGreen));
    EXPECT_TRUE(leftIsBlack());
    // The same for the next picture, which a viewer may have read ahead.
    WriteSolidPicture(next, 100, 300, kRed, "JPEG");
    std::filesystem::rename(next, neighbour);
    Press("Right");
    EXPECT_TRUE(Shows(*window, kRed));
    EXPECT_TRUE(leftIsBlack());
    // Deleted: black, with the caption.
    std::filesystem::remove(shown);
    Press("Left");
    EXPECT_TRUE(Shows(*window, kBlack));
    std::filesystem::remove(neighbour);
    Press("Right");
    EXPECT_TRUE(Shows(*window, kBlack));
    EXPECT_GE(WhiteCount(CaptionMask(m_x, *window)), 10);
    EXPECT_FALSE(ExtraWindow(m_x));
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
}

// A file cut short and written again, over and over, while the program
// decodes it: a loader that mapped the file would die of a bus error.
TEST_F(HostileTest, FileRewrittenWhileDecoded) {
  const std::string source = m_folder / "source.bmp";
  WriteSolidPicture(source, 2000, 1500, kBlue);
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (const auto component : {Component::AsBuilt, Component::None}) {
    const TempFolder folder;
    const std::string file = folder / "big.bmp";
    std::filesystem::copy_file(source, file);
    StartProgram({folder.Path().string()}, {}, component);
    const auto window = MainWindow();
    ASSERT_TRUE(window && Shows(*window, kBlue));
    std::atomic<bool> stop = false;
    std::thread writer([&] {
      while (!stop) {
        // Truncated in place, then filled again at its own pace.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 16)
          out.write(bytes.data() + at,
                    std::streamsize(std::min<std::size_t>(1 << 16, bytes.size() - at)));
      }
    });
    for (int press = 0; press < 40; ++press) {
      Press("q");
      std::this_thread::sleep_for(20ms);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(m_program->Running()) << m_program->Output();
    // Answering still, once the presses queued meanwhile are taken: T hides
    // the caption. The whole file again shows the whole picture.
    Press("t");
    EXPECT_TRUE(
        XClient::WaitUntil([&] { return WhiteCount(CaptionMask(m_x, *window)) < 10; }, 60s));
    Press("q");
    EXPECT_TRUE(Shows(*window, kBlue));
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(10s), 0) << m_program->Output();
  }
}

// Each case alone, with the component and without.
class HostileCaseTest : public HostileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileCaseTest, StartsBrowsesAndQuits) {
  MakeHostile(m_folder.Path().string(), GetParam());
  for (const auto component : {Component::AsBuilt, Component::None}) {
    const bool with = component == Component::AsBuilt;
    SCOPED_TRACE(with ? "with the component" : "without the component");
    StartProgram({m_folder.Path().string()}, {}, component);
    if (ListedCount(GetParam(), with) == 0) {
      // Nothing to show: the usage message, and OK ends the program as called wrongly.
      const auto box = m_x.WaitForWindow(
          [](const TopLevel& t) { return t.rect.width < 1000 && t.rect.height > 40; });
      ASSERT_TRUE(box) << m_program->Output();
      // A box just mapped may not take input yet: OK again until it goes.
      std::optional<int> status;
      for (int attempt = 0; attempt < 20 && !status; ++attempt) {
        m_x.Click(1, box->rect.x + box->rect.width / 2, box->rect.y + 10);
        m_x.Key("Return");
        status = m_program->WaitForExit(500ms);
      }
      EXPECT_EQ(status, 2) << m_program->Output();
    } else {
      const auto window = MainWindow();
      ASSERT_TRUE(window) << m_program->Output();
      const auto first = NextCaption(*window, {});
      ASSERT_TRUE(first);
      // Two presses bring the one or two files of a case back to the first.
      // Answering: T after them hides the caption and a second T brings it back.
      for (const char* key : {"Right", "Right", "t"}) Press(key);
      EXPECT_TRUE(XClient::WaitUntil([&] { return CaptionMask(m_x, *window) != *first; }))
          << m_program->Output();
      Press("t");
      EXPECT_TRUE(XClient::WaitUntil([&] { return CaptionMask(m_x, *window) == *first; }))
          << m_program->Output();
      EXPECT_TRUE(m_program->Running()) << m_program->Output();
      EXPECT_FALSE(ExtraWindow(m_x));
      Press("x");
      EXPECT_EQ(m_program->WaitForExit(10s), 0) << m_program->Output();
    }
    m_x.WaitUntil([&] { return m_x.TopLevels().empty(); }, 2s);
  }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Alone, HostileCaseTest, ::testing::ValuesIn(HostileCases()), TestName);

}  // namespace
}  // namespace lumora::e2e
