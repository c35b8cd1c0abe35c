// Keys that come while a picture is decoded move the index at once, and only
// the latest picture is presented.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/form1.h"
#include "gate.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::app {
namespace {

using testing::Gate;

constexpr int16_t kRight = 39;
constexpr int16_t kLeft = 37;

// Pictures /p/p0.jpg ... /p/p9.jpg, each decode held at the gate while asked.
struct Browsing {
  platform::fake::FakeToolkit toolkit;
  Gate gate;
  Form1 form{toolkit};

  Browsing() {
    toolkit.commandLine = "/p";
    for (int i = 0; i < 10; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      toolkit.folders["/p/"].push_back(name);
      toolkit.pictures["/p/" + name] = {400, 300};
    }
    toolkit.beforeLoad = [this](const platform::DecodeRequest& request) {
      gate.Pass(request.path);
    };
    toolkit.SetEventSink(&form);
  }
  ~Browsing() {
    for (int i = 0; i < 10; ++i) gate.Release(Path(i));
  }
  static std::string Path(int i) { return "/p/p" + std::to_string(i) + ".jpg"; }
  // The decode of picture i has begun; what the decodes post meanwhile is
  // delivered, as the event loop would, so that finished threads go on.
  bool Begun(int i) {
    return toolkit.DeliverUntil(
        [&] { return gate.AwaitArrival(Path(i), std::chrono::milliseconds(0)); });
  }
  // Delivers what the decodes post until the viewer presents.
  void AwaitPresentation() {
    while (form.Awaiting()) ASSERT_TRUE(toolkit.DeliverPost()) << "no presentation";
  }
};

TEST(CoalescingTest, KeysDuringADecodeEndOnTheLatestIndex) {
  Browsing b;
  for (int i = 1; i < 10; ++i) b.gate.Hold(Browsing::Path(i));
  b.toolkit.Start(b.form);
  b.AwaitPresentation();
  EXPECT_EQ(b.toolkit.label.Text(), "p0.jpg");
  const int refreshes = b.toolkit.window.refreshes;

  for (int i = 0; i < 5; ++i) b.form.Form_KeyDown(kRight, 0);
  b.form.Form_KeyDown(kLeft, 0);
  // Every key moved the index at once; nothing new is on screen yet.
  EXPECT_EQ(b.form.State().lngIndex, 4);
  EXPECT_TRUE(b.form.Awaiting());
  EXPECT_EQ(b.toolkit.label.Text(), "p0.jpg");

  for (int i = 1; i < 10; ++i) b.gate.Release(Browsing::Path(i));
  b.AwaitPresentation();
  EXPECT_EQ(b.toolkit.label.Text(), "p4.jpg");
  EXPECT_EQ(b.form.State().lngIndex, 4);
  // Only the latest picture was presented.
  EXPECT_EQ(b.toolkit.window.refreshes, refreshes + 1);
}

TEST(CoalescingTest, AStaleDecodeDoesNotPresent) {
  Browsing b;
  b.gate.Hold(Browsing::Path(1));
  b.gate.Hold(Browsing::Path(2));
  b.toolkit.Start(b.form);
  b.AwaitPresentation();
  b.form.Form_KeyDown(kRight, 0);
  ASSERT_TRUE(b.gate.AwaitArrival(Browsing::Path(1)));
  b.form.Form_KeyDown(kRight, 0);
  // p1 finishes while p2 is wanted: the wake-up presents nothing.
  b.gate.Release(Browsing::Path(1));
  ASSERT_TRUE(b.gate.AwaitArrival(Browsing::Path(2)));
  EXPECT_TRUE(b.form.Awaiting());
  EXPECT_EQ(b.toolkit.label.Text(), "p0.jpg");
  b.gate.Release(Browsing::Path(2));
  b.AwaitPresentation();
  EXPECT_EQ(b.toolkit.label.Text(), "p2.jpg");
}

// At start-up nothing is decoded beside the first picture: side by side, it would take longer.
TEST(CoalescingTest, TheFirstPictureDecodesAlone) {
  Browsing b;
  b.gate.Hold(Browsing::Path(0));
  b.toolkit.Start(b.form);
  ASSERT_TRUE(b.gate.AwaitArrival(Browsing::Path(0)));
  // A thread is free all this while, and no neighbour was handed to it.
  EXPECT_EQ(b.toolkit.DecodesGiven(), 1);
  b.gate.Release(Browsing::Path(0));
  b.AwaitPresentation();
  EXPECT_EQ(b.toolkit.label.Text(), "p0.jpg");
  for (const int i : {1, 9}) EXPECT_TRUE(b.Begun(i)) << i;
}

TEST(CoalescingTest, TheNeighboursAreDecodedAheadOnce) {
  Browsing b;
  b.toolkit.Start(b.form);
  b.AwaitPresentation();
  // Ahead in the direction of travel, and one behind.
  for (const int i : {1, 2, 3, 9}) ASSERT_TRUE(b.Begun(i)) << i;
  b.form.Form_KeyDown(kRight, 0);
  b.AwaitPresentation();
  EXPECT_EQ(b.toolkit.label.Text(), "p1.jpg");
  // Presented from the prefetch, whether it had finished or not.
  std::lock_guard lock(b.toolkit.loadsMutex());
  EXPECT_EQ(std::count_if(b.toolkit.loads.begin(), b.toolkit.loads.end(),
                          [](const auto& load) { return load.path == Browsing::Path(1); }),
            1);
}

}  // namespace
}  // namespace lumora::app
