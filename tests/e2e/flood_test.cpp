// Ten thousand presses at full speed, with the slide show off and on: the
// program keeps up, its memory and stack stay as they were, and it ends on
// the picture and caption the presses imply.
#include <gtest/gtest.h>

#include <random>

#include "tests/e2e/robust_support.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

constexpr int kPresses = 10000;
// What a warmed-up program may still take on after the flood: caches of a
// bounded size, never a share per press.
constexpr long kRssToleranceKb = 24 * 1024;
constexpr long kStackToleranceKb = 256;

const Rgb kColours[] = {kRed, kGreen, kBlue, 0xe0d020, 0xc020c0};
constexpr int kPictures = 5;

enum class Effect { Next, Previous, Last, First, Caption, FullScreen, None, Interval };

struct Input {
  const char* key;  // an X keysym, or nullptr for a mouse button
  int button;
  Effect effect;
};

// Every key and button that neither quits, opens the help box nor moves the
// window off the screen.
const Input kInputs[] = {
    {"Right", 0, Effect::Next},     {"Tab", 0, Effect::Next},
    {"space", 0, Effect::Next},     {"Next", 0, Effect::Next},
    {"Down", 0, Effect::Next},      {nullptr, 1, Effect::Next},
    {"Left", 0, Effect::Previous},  {"BackSpace", 0, Effect::Previous},
    {"Prior", 0, Effect::Previous}, {"Up", 0, Effect::Previous},
    {nullptr, 3, Effect::Previous}, {"End", 0, Effect::Last},
    {"Home", 0, Effect::First},     {"t", 0, Effect::Caption},
    {"n", 0, Effect::Caption},      {"e", 0, Effect::None},
    {"r", 0, Effect::None},         {"q", 0, Effect::None},
    {"a", 0, Effect::None},         {"Shift_L", 0, Effect::None},
    {"KP_Begin", 0, Effect::None},  {nullptr, 2, Effect::None},
    {"f", 0, Effect::FullScreen},   {"Return", 0, Effect::FullScreen},
    {"F11", 0, Effect::FullScreen},
};
const char* const kIntervals[] = {"0", "5", "6", "7", "8", "9"};

class FloodTest : public ViewerTest {
 protected:
  void WritePictures() {
    for (int i = 0; i < kPictures; ++i)
      WriteSolidPicture(m_folder / (std::to_string(i) + ".jpg"), 120, 80, kColours[i]);
  }

  bool WindowIs(const Rect& rect, std::chrono::milliseconds timeout = 5s) {
    return XClient::WaitUntil(
        [&] {
          const auto now = MainWindow();
          return now && now->rect == rect;
        },
        timeout);
  }

  // Sends the flood and returns the index and caption state it implies,
  // from picture 0 with the caption shown.
  struct Outcome {
    int index = 0;
    bool captionShown = true;
  };
  Outcome Flood(bool withIntervals, int pointX, int pointY) {
    std::mt19937 random(withIntervals ? 7 : 3);
    Outcome outcome;
    m_x.PointAt(pointX, pointY);
    const int kinds = int(std::size(kInputs));
    for (int sent = 0; sent < kPresses; ++sent) {
      const int pick = int(random() % (kinds + (withIntervals ? 2 : 0)));
      if (pick >= kinds) {
        m_x.Key(kIntervals[random() % std::size(kIntervals)]);
        continue;
      }
      const Input& input = kInputs[pick];
      // Full screen is entered and left at once: a large window repaints
      // slowly, and the flood is about taking presses, not painting.
      if (input.effect == Effect::FullScreen) {
        if (random() % 32 != 0) {
          --sent;
          continue;
        }
        m_x.Key(input.key);
        m_x.Key(kInputs[kinds - 1 - int(random() % 3)].key);
        ++sent;
        continue;
      }
      if (input.key)
        m_x.Key(input.key);
      else
        m_x.Click(input.button, pointX, pointY);
      switch (input.effect) {
        case Effect::Next:
          outcome.index = (outcome.index + 1) % kPictures;
          break;
        case Effect::Previous:
          outcome.index = (outcome.index + kPictures - 1) % kPictures;
          break;
        case Effect::Last:
          outcome.index = kPictures - 1;
          break;
        case Effect::First:
          outcome.index = 0;
          break;
        case Effect::Caption:
          outcome.captionShown = !outcome.captionShown;
          break;
        default:
          break;
      }
    }
    // A one-second interval last, then off: a lost 0 would show as an advance.
    m_x.Key("1");
    m_x.Key("0");
    // The top-left preset, a place the flood never takes the window to, marks
    // the end: once the window is there, every press before it was taken.
    m_x.Key("KP_7");
    m_x.Sync();
    return outcome;
  }

  void RunFlood(bool withIntervals) {
    WritePictures();
    // Without the component: a press should cost its handling, not a decode
    // through a thread pool, so that the flood stays quick.
    StartProgram({m_folder.Path().string()}, MeasurableMemoryEnv(), Component::None);
    ASSERT_TRUE(Shows(*MainWindow(), kColours[0])) << m_program->Output();
    const pid_t pid = m_program->Pid();
    // The top-right preset: a small window repaints quickly, and the pointer
    // stays on it in both sizes the flood gives it.
    m_x.SetNumLock(true);
    Press("KP_9");
    const Rect small{1920 - 360, 0, 360, 360}, marked{0, 0, 360, 360};
    ASSERT_TRUE(WindowIs(small));
    // Once round, so that the caches the program keeps are filled.
    for (int i = 0; i < kPictures; ++i) Press("Right");
    ASSERT_TRUE(Shows(*MainWindow(), kColours[0]));
    const long rssBefore = StatusKb(pid, "VmRSS").value_or(0);
    const long stackBefore = StatusKb(pid, "VmStk").value_or(0);

    const Outcome outcome = Flood(withIntervals, small.x + small.width / 2, small.height / 2);
    // Taking them all may take a while on a small, busy machine; how soon is for the benchmarks.
    if (!WindowIs(marked, 120s)) {
      const auto now = MainWindow();
      FAIL() << "the window is at " << (now ? testing::PrintToString(now->rect) : "none") << "\n"
             << m_program->Output();
    }
    ASSERT_TRUE(m_program->Running());
    const auto window = MainWindow();
    EXPECT_TRUE(Shows(*window, kColours[outcome.index]))
        << "expected picture " << outcome.index << "\n"
        << m_program->Output();
    // The caption as the presses left it, once the window is drawn where the marker put it.
    EXPECT_TRUE(
        XClient::WaitUntil([&] { return CaptionShown(*window) == outcome.captionShown; }, 5s))
        << "the caption should be " << (outcome.captionShown ? "shown" : "hidden");
    // Nothing advances after the closing 0, watched for longer than its interval.
    EXPECT_TRUE(Keeps(*window, kColours[outcome.index], 1500ms));
    EXPECT_FALSE(ExtraWindow(m_x));

    const long rssAfter = StatusKb(pid, "VmRSS").value_or(0);
    const long stackAfter = StatusKb(pid, "VmStk").value_or(0);
    RecordProperty("rss_before_kb", std::to_string(rssBefore));
    RecordProperty("rss_after_kb", std::to_string(rssAfter));
    EXPECT_LT(rssAfter, rssBefore + kRssToleranceKb) << rssBefore << " kB before";
    EXPECT_LT(stackAfter, stackBefore + kStackToleranceKb) << stackBefore << " kB before";

    // And the next press is answered at once.
    Press("Right");
    EXPECT_TRUE(Shows(*window, kColours[(outcome.index + 1) % kPictures], 3s));
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
};

TEST_F(FloodTest, TenThousandPressesWithTheSlideShowOff) { RunFlood(false); }

TEST_F(FloodTest, TenThousandPressesWithTheSlideShowOn) { RunFlood(true); }

}  // namespace
}  // namespace lumora::e2e
