#include "present/cached_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "gate.h"
#include "platform/fake/fake_toolkit.h"
#include "present/picture_cache.h"

namespace lumora::present {
namespace {

using platform::FileStamp;
using platform::fake::FakePicture;
using platform::fake::FakeToolkit;
using testing::Gate;

PictureRequest Request(const std::string& path) { return {path, false, 0, 1050, 1050}; }

std::string TagOf(const platform::PicturePtr& picture) {
  return picture ? static_cast<const FakePicture&>(*picture).Tag() : std::string("none");
}

// Pictures /a.jpg, /b.jpg, /c.jpg, ... of 100 x 100; a source with the given
// number of workers, each decoding through the fake toolkit's loader.
struct CachedFixture {
  FakeToolkit toolkit;
  Gate gate;
  std::unique_ptr<CachedSource> source;

  explicit CachedFixture(int workers, CacheLimits limits = {}) {
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"})
      toolkit.pictures[name] = {100, 100};
    toolkit.beforeLoad = [this](const std::string& path) { gate.Pass(path); };
    std::vector<std::unique_ptr<PictureSource>> decoders;
    for (int i = 0; i < workers; ++i)
      decoders.push_back(std::make_unique<DirectSource>(toolkit, nullptr));
    source = std::make_unique<CachedSource>(
        toolkit, std::make_unique<DirectSource>(toolkit, nullptr), std::move(decoders), limits);
  }
  std::size_t DecodesOf(const std::string& path) {
    return std::count_if(toolkit.loads.begin(), toolkit.loads.end(),
                         [&](const auto& load) { return load.path == path; });
  }
  // TryFetch, and when it has to wait, the answer after the wake-up.
  platform::PicturePtr FetchOnWorker(const std::string& path) {
    if (auto ready = source->TryFetch(Request(path))) return *ready;
    EXPECT_TRUE(toolkit.DeliverWake()) << path;
    auto ready = source->TryFetch(Request(path));
    EXPECT_TRUE(ready.has_value()) << path;
    return ready.value_or(nullptr);
  }
};

TEST(CachedSourceTest, AnswersFromTheCacheUntilTheFileChanges) {
  for (const int workers : {0, 1}) {
    CachedFixture f(workers);
    EXPECT_EQ(TagOf(f.FetchOnWorker("/a.jpg")), "/a.jpg");
    EXPECT_EQ(TagOf(f.FetchOnWorker("/a.jpg")), "/a.jpg");
    EXPECT_EQ(f.DecodesOf("/a.jpg"), 1u) << workers << " workers";
    // Rewritten on disk: a new size or a new modification time is a new file.
    f.toolkit.stamps["/a.jpg"] = FileStamp{10, 0};
    f.FetchOnWorker("/a.jpg");
    EXPECT_EQ(f.DecodesOf("/a.jpg"), 2u) << workers << " workers";
    f.toolkit.stamps["/a.jpg"] = FileStamp{10, 1};
    EXPECT_EQ(TagOf(f.source->Fetch(Request("/a.jpg"))), "/a.jpg");
    EXPECT_EQ(f.DecodesOf("/a.jpg"), 3u) << workers << " workers";
    // A larger box is decoded anew; a smaller one is served by that decode.
    PictureRequest bigger = Request("/a.jpg");
    bigger.boxWidth = 1920;
    f.source->Fetch(bigger);
    EXPECT_EQ(f.DecodesOf("/a.jpg"), 4u) << workers << " workers";
    PictureRequest smaller = Request("/a.jpg");
    smaller.boxWidth = 1900;
    smaller.boxHeight = 500;
    f.source->Fetch(smaller);
    PictureRequest fullSize = Request("/a.jpg");
    fullSize.boxWidth = fullSize.boxHeight = 0;
    f.source->Fetch(fullSize);
    EXPECT_EQ(f.DecodesOf("/a.jpg"), 5u) << workers << " workers";
  }
}

TEST(CachedSourceTest, AFailedDecodeIsAnsweredButNotKept) {
  for (const int workers : {0, 1}) {
    CachedFixture f(workers);
    EXPECT_EQ(f.FetchOnWorker("/missing.jpg"), nullptr);
    EXPECT_EQ(f.FetchOnWorker("/missing.jpg"), nullptr);
    EXPECT_EQ(f.DecodesOf("/missing.jpg"), 2u) << workers << " workers";
    // Prefetched and failed: asked for, it is decoded again.
    f.source->Prefetch({Request("/missing.jpg")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.source->Pending() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    f.FetchOnWorker("/missing.jpg");
    EXPECT_EQ(f.DecodesOf("/missing.jpg"), workers == 0 ? 3u : 4u) << workers << " workers";
  }
}

TEST(CachedSourceTest, TheCurrentPictureDoesNotWaitForAPrefetch) {
  CachedFixture f(2);
  f.gate.Hold("/b.jpg");
  f.source->Prefetch({Request("/b.jpg")});
  ASSERT_TRUE(f.gate.AwaitArrival("/b.jpg"));
  // One worker is stuck on b; a is asked for without waiting and decoded on
  // the other.
  EXPECT_FALSE(f.source->TryFetch(Request("/a.jpg")).has_value());
  ASSERT_TRUE(f.toolkit.DeliverWake());
  EXPECT_EQ(TagOf(*f.source->TryFetch(Request("/a.jpg"))), "/a.jpg");
  // Asked for while its prefetch runs, b is not decoded twice.
  EXPECT_FALSE(f.source->TryFetch(Request("/b.jpg")).has_value());
  f.gate.Release("/b.jpg");
  ASSERT_TRUE(f.toolkit.DeliverWake());
  EXPECT_EQ(TagOf(*f.source->TryFetch(Request("/b.jpg"))), "/b.jpg");
  EXPECT_EQ(f.DecodesOf("/b.jpg"), 1u);
}

TEST(CachedSourceTest, OnlyTheLatestRequestIsAnswered) {
  CachedFixture f(1);
  f.gate.Hold("/a.jpg");
  EXPECT_FALSE(f.source->TryFetch(Request("/a.jpg")).has_value());
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  // b and then c are asked for while the worker is busy: c goes first, and b
  // is dropped from the queue.
  EXPECT_FALSE(f.source->TryFetch(Request("/b.jpg")).has_value());
  EXPECT_FALSE(f.source->TryFetch(Request("/c.jpg")).has_value());
  f.gate.Release("/a.jpg");
  ASSERT_TRUE(f.toolkit.DeliverWake());
  EXPECT_EQ(TagOf(*f.source->TryFetch(Request("/c.jpg"))), "/c.jpg");
  EXPECT_EQ(f.DecodesOf("/b.jpg"), 0u);
  // The stale a was kept: asked for again, it needs no decode.
  EXPECT_TRUE(f.source->TryFetch(Request("/a.jpg")).has_value());
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 1u);
}

// Decodes as the component does, each picture held at the gate until released, or until the
// decode is cancelled: then it gives up with null.
class CancellableDecoder final : public PictureSource {
 public:
  CancellableDecoder(Gate& gate, std::vector<std::string>& cancelled, std::mutex& mutex)
      : m_gate(gate), m_cancelledPaths(cancelled), m_mutex(mutex) {}
  platform::PicturePtr Fetch(const PictureRequest& request) override {
    {
      std::lock_guard lock(m_mutex);
      m_current = request.path;
    }
    m_gate.Pass(request.path);
    std::lock_guard lock(m_mutex);
    m_current.clear();
    if (m_cancelled) {
      m_cancelledPaths.push_back(request.path);
      return nullptr;
    }
    return std::make_shared<FakePicture>(100, 100, request.path);
  }
  bool CanCancel(const PictureRequest&) const override { return true; }
  void SetCancelled(bool on) override {
    std::lock_guard lock(m_mutex);
    m_cancelled = on;
    if (on && !m_current.empty()) m_gate.Release(m_current);
  }

 private:
  Gate& m_gate;
  std::vector<std::string>& m_cancelledPaths;
  std::mutex& m_mutex;
  std::string m_current;
  bool m_cancelled = false;
};

// Two workers decoding through CancellableDecoder.
struct CancelFixture {
  FakeToolkit toolkit;
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> cancelled;
  std::unique_ptr<CachedSource> source;

  CancelFixture() {
    std::vector<std::unique_ptr<PictureSource>> decoders;
    for (int i = 0; i < 2; ++i)
      decoders.push_back(std::make_unique<CancellableDecoder>(gate, cancelled, mutex));
    source =
        std::make_unique<CachedSource>(toolkit, std::make_unique<DirectSource>(toolkit, nullptr),
                                       std::move(decoders), CacheLimits{});
  }
  ~CancelFixture() {
    for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"}) gate.Release(path);
  }
  std::vector<std::string> Cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
  // Waits for the wake-up that answers path, and takes the answer.
  std::string Answer(const std::string& path) {
    EXPECT_TRUE(toolkit.DeliverWake()) << path;
    const auto ready = source->TryFetch(Request(path));
    return ready ? TagOf(*ready) : "not ready";
  }
};

// A held key: new pictures are asked for faster than they decode. With every worker busy on
// pictures no longer asked for, the one begun last gives way to the latest request.
TEST(CachedSourceTest, AStaleDecodeGivesWayWhenEveryWorkerIsBusy) {
  CancelFixture f;
  for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg"}) f.gate.Hold(path);
  EXPECT_FALSE(f.source->TryFetch(Request("/a.jpg")).has_value());
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  // A worker is still free for b: nothing is cancelled.
  EXPECT_FALSE(f.source->TryFetch(Request("/b.jpg")).has_value());
  ASSERT_TRUE(f.gate.AwaitArrival("/b.jpg"));
  EXPECT_TRUE(f.Cancelled().empty());
  // Both busy when c is asked for: b, begun last, is given up and c takes its worker.
  EXPECT_FALSE(f.source->TryFetch(Request("/c.jpg")).has_value());
  ASSERT_TRUE(f.gate.AwaitArrival("/c.jpg"));
  EXPECT_EQ(f.Cancelled(), std::vector<std::string>{"/b.jpg"});
  f.gate.Release("/c.jpg");
  EXPECT_EQ(f.Answer("/c.jpg"), "/c.jpg");
  // The given-up b was not kept as a failure: asked for again, it is decoded and shown.
  f.gate.Release("/b.jpg");
  if (auto ready = f.source->TryFetch(Request("/b.jpg"))) {
    EXPECT_EQ(TagOf(*ready), "/b.jpg");
  } else {
    EXPECT_EQ(f.Answer("/b.jpg"), "/b.jpg");
  }
  // a, never cancelled, finished and was kept.
  f.gate.Release("/a.jpg");
}

// Asked for again while its decode is being given up, a picture is decoded anew, not answered
// with the null of the given-up decode.
TEST(CachedSourceTest, APictureAskedForAgainWhileCancelledIsDecodedAnew) {
  CancelFixture f;
  for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg"}) f.gate.Hold(path);
  f.source->TryFetch(Request("/a.jpg"));
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  f.source->TryFetch(Request("/b.jpg"));
  ASSERT_TRUE(f.gate.AwaitArrival("/b.jpg"));
  // c cancels b; then b is wanted again before c is done, and c, stale now, gives way to it.
  f.source->TryFetch(Request("/c.jpg"));
  ASSERT_TRUE(f.gate.AwaitArrival("/c.jpg"));
  EXPECT_FALSE(f.source->TryFetch(Request("/b.jpg")).has_value());
  EXPECT_EQ(f.Answer("/b.jpg"), "/b.jpg");
  EXPECT_EQ(f.Cancelled(), (std::vector<std::string>{"/b.jpg", "/c.jpg"}));
}

TEST(PictureCacheTest, StaysWithinItsCountAndBytes) {
  const auto picture = [](int side) { return std::make_shared<FakePicture>(side, side); };
  const struct {
    const char* what;
    CacheLimits limits;
    std::vector<int> sides;  // put in this order, as /0, /1, ...
    std::vector<bool> kept;
  } cases[] = {
      {"count: the least recently used goes", {2, 1 << 20}, {10, 10, 10}, {false, true, true}},
      {"bytes: 3 x 400 bytes in 1000", {5, 1000}, {10, 10, 10}, {false, true, true}},
      {"a picture larger than the whole store is not kept", {5, 1000}, {10, 20}, {true, false}},
      {"nothing at count 0", {0, 1000}, {10}, {false}},
  };
  for (const auto& c : cases) {
    PictureCache cache(c.limits);
    for (std::size_t i = 0; i < c.sides.size(); ++i)
      cache.Put(Request("/" + std::to_string(i)), {}, picture(c.sides[i]));
    EXPECT_LE(cache.Count(), c.limits.count) << c.what;
    EXPECT_LE(cache.Bytes(), c.limits.bytes) << c.what;
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(cache.Find(Request("/" + std::to_string(i)), {}) != nullptr, c.kept[i])
          << c.what << " /" << i;
  }
}

TEST(PictureCacheTest, AHitIsTheMostRecentlyUsedAndAFailureIsNotKept) {
  PictureCache cache({2, 1 << 20});
  cache.Put(Request("/a"), {}, std::make_shared<FakePicture>(1, 1));
  cache.Put(Request("/b"), {}, std::make_shared<FakePicture>(1, 1));
  ASSERT_NE(cache.Find(Request("/a"), {}), nullptr);
  cache.Put(Request("/c"), {}, std::make_shared<FakePicture>(1, 1));
  EXPECT_NE(cache.Find(Request("/a"), {}), nullptr);
  EXPECT_EQ(cache.Find(Request("/b"), {}), nullptr);
  // A failed decode of a file replaces what was kept for it.
  cache.Put(Request("/a"), FileStamp{1, 1}, nullptr);
  EXPECT_EQ(cache.Find(Request("/a"), {}), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
}

}  // namespace
}  // namespace lumora::present
