// The decoding threads: jobs run off the user-interface thread and report back through Post,
// which runs each task on the user-interface thread. Under ThreadSanitizer this is the hand-off
// of every decoded picture in the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform/qt/qt_toolkit.h"

namespace lumora::platform::qt {
namespace {

using test::Filled;
using test::TempFolder;

TEST(DecodingThreads, PicturesDecodedOffTheInterfaceThreadArriveOnIt) {
  const TempFolder folder;
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) {
    paths.push_back(
        folder.WriteImage(std::to_string(i) + ".jpg", Filled(40 + i, 30, Qt::red), "jpeg"));
    ASSERT_FALSE(paths.back().empty());
  }
  QtToolkit toolkit({}, "");
  ASSERT_GE(toolkit.DecodeThreads(), 1);
  const std::thread::id interface = std::this_thread::get_id();

  std::mutex mutex;
  int decodedOnInterface = 0;  // under mutex
  // Touched by posted tasks only, so on the interface thread.
  std::vector<int> widths;
  int arrivedElsewhere = 0;
  std::size_t next = 0;
  // As the program does: no more jobs under way than there are threads, the next one given
  // when a picture arrives.
  std::function<void()> runNext = [&] {
    if (next == paths.size()) return;
    const std::string path = paths[next++];
    toolkit.RunDecode([&, path] {
      PicturePtr picture = toolkit.LoadPicture({path, 20, 20});
      if (std::this_thread::get_id() == interface) {
        std::lock_guard lock(mutex);
        ++decodedOnInterface;
      }
      toolkit.Post([&, picture = std::move(picture)] {
        if (std::this_thread::get_id() != interface) ++arrivedElsewhere;
        widths.push_back(picture ? picture->NaturalWidth() : -1);
        runNext();
      });
    });
  };
  for (int i = 0; i < toolkit.DecodeThreads(); ++i) runNext();

  const QDeadlineTimer deadline(10000);
  while (widths.size() < paths.size() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(widths.size(), paths.size());
  std::sort(widths.begin(), widths.end());
  for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_EQ(widths[i], 40 + int(i));
  EXPECT_EQ(arrivedElsewhere, 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(decodedOnInterface, 0);
}

}  // namespace
}  // namespace lumora::platform::qt
