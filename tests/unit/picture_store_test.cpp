// The store on the fake toolkit's decoding threads: what is decoded, kept,
// dropped and given up, and which ticket each answer carries.
#include "present/picture_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "gate.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::present {
namespace {

using platform::FileStamp;
using platform::fake::FakePicture;
using platform::fake::FakeToolkit;
using testing::Gate;

PictureRequest Request(const std::string& path, bool viaComponent = false) {
  return {path, viaComponent, 0, 1050, 1050};
}

std::string TagOf(const platform::PicturePtr& picture) {
  return picture ? static_cast<const FakePicture&>(*picture).Tag() : std::string("none");
}

// Pictures /a.jpg, /b.jpg, /c.jpg and /d.jpg of 100 x 100, each decode held at
// the gate while its path is held.
struct StoreFixture {
  FakeToolkit toolkit;
  Gate gate;
  std::vector<std::pair<Ticket, std::string>> arrived;
  std::unique_ptr<PictureStore> store;

  explicit StoreFixture(int threads, CacheLimits limits = {},
                        PictureStore::MakeDecoder makeDecoder = nullptr) {
    toolkit.decodeThreads = threads;
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"})
      toolkit.pictures[name] = {100, 100};
    toolkit.beforeLoad = [this](const platform::DecodeRequest& request) {
      gate.Pass(request.path);
    };
    if (!makeDecoder)
      makeDecoder = [this](int) { return std::make_unique<Decoder>(toolkit, nullptr); };
    store =
        std::make_unique<PictureStore>(toolkit, toolkit, toolkit, std::move(makeDecoder), limits,
                                       [this](Ticket ticket, platform::PicturePtr picture) {
                                         arrived.emplace_back(ticket, TagOf(picture));
                                       });
  }
  ~StoreFixture() {
    for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/missing.jpg"})
      gate.Release(path);
    store.reset();
  }
  std::size_t DecodesOf(const std::string& path) {
    std::lock_guard lock(toolkit.loadsMutex());
    return std::count_if(toolkit.loads.begin(), toolkit.loads.end(),
                         [&](const auto& load) { return load.path == path; });
  }
  // Delivers posts until the ticket arrives; what arrived with it.
  std::string Await(Ticket ticket) {
    for (;;) {
      for (const auto& [t, tag] : arrived)
        if (t == ticket) return tag;
      if (!toolkit.DeliverPost()) return "never arrived";
    }
  }
  // The picture for the request: at once, or once it arrives.
  std::string Get(const PictureRequest& request) {
    auto fetched = store->Fetch(request);
    if (auto* picture = std::get_if<platform::PicturePtr>(&fetched)) return TagOf(*picture);
    return Await(std::get<Ticket>(fetched));
  }
  // Whether the fetch had to wait for a decode.
  bool Waits(const PictureRequest& request) {
    return std::holds_alternative<Ticket>(store->Fetch(request));
  }
};

TEST(PictureStoreTest, AnswersFromTheCacheUntilTheFileChanges) {
  StoreFixture f(1);
  EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  EXPECT_FALSE(f.Waits(Request("/a.jpg")));
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 1u);
  // Rewritten on disk: a new size or a new modification time is a new file.
  for (const FileStamp stamp : {FileStamp{10, 0}, FileStamp{10, 1}}) {
    f.toolkit.stamps["/a.jpg"] = stamp;
    EXPECT_TRUE(f.Waits(Request("/a.jpg")));
    EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  }
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 3u);
  // A larger box is decoded anew; a smaller one is served by that decode;
  // full size is decoded anew.
  PictureRequest bigger = Request("/a.jpg");
  bigger.boxWidth = 1920;
  f.Get(bigger);
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 4u);
  PictureRequest smaller = Request("/a.jpg");
  smaller.boxWidth = 1900;
  smaller.boxHeight = 500;
  EXPECT_FALSE(f.Waits(smaller));
  PictureRequest fullSize = Request("/a.jpg");
  fullSize.boxWidth = fullSize.boxHeight = 0;
  f.Get(fullSize);
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 5u);
}

TEST(PictureStoreTest, AFailedDecodeIsAnsweredButNotKept) {
  StoreFixture f(1);
  EXPECT_EQ(f.Get(Request("/missing.jpg")), "none");
  EXPECT_EQ(f.Get(Request("/missing.jpg")), "none");
  EXPECT_EQ(f.DecodesOf("/missing.jpg"), 2u);
  // Prefetched and failed: asked for, it is decoded again.
  f.store->Prefetch({Request("/missing.jpg")});
  ASSERT_TRUE(f.toolkit.Settle());
  EXPECT_EQ(f.DecodesOf("/missing.jpg"), 3u);
  EXPECT_EQ(f.Get(Request("/missing.jpg")), "none");
  EXPECT_EQ(f.DecodesOf("/missing.jpg"), 4u);
}

TEST(PictureStoreTest, AFileThatCannotBeLookedAtIsDecodedEveryTime) {
  StoreFixture f(1);
  f.toolkit.stamps["/a.jpg"] = std::nullopt;
  EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 2u);
}

TEST(PictureStoreTest, TheCurrentPictureDoesNotWaitForAPrefetch) {
  StoreFixture f(2);
  f.gate.Hold("/b.jpg");
  f.store->Prefetch({Request("/b.jpg")});
  ASSERT_TRUE(f.gate.AwaitArrival("/b.jpg"));
  // One thread is stuck on b; a is decoded on the other.
  EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  // Asked for while its prefetch runs, b is not decoded twice: it keeps the
  // prefetch's ticket.
  auto fetched = f.store->Fetch(Request("/b.jpg"));
  ASSERT_TRUE(std::holds_alternative<Ticket>(fetched));
  f.gate.Release("/b.jpg");
  EXPECT_EQ(f.Await(std::get<Ticket>(fetched)), "/b.jpg");
  EXPECT_EQ(f.DecodesOf("/b.jpg"), 1u);
}

TEST(PictureStoreTest, OnlyTheLatestRequestIsDecodedFirstAndTheOneBeforeIsDropped) {
  StoreFixture f(1);
  f.gate.Hold("/a.jpg");
  const auto a = std::get<Ticket>(f.store->Fetch(Request("/a.jpg")));
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  // b and then c are asked for while the thread is busy: c goes first, and b
  // is dropped from the queue.
  const auto b = std::get<Ticket>(f.store->Fetch(Request("/b.jpg")));
  const auto c = std::get<Ticket>(f.store->Fetch(Request("/c.jpg")));
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  f.gate.Release("/a.jpg");
  EXPECT_EQ(f.Await(c), "/c.jpg");
  ASSERT_TRUE(f.toolkit.Settle());
  EXPECT_EQ(f.DecodesOf("/b.jpg"), 0u);
  // Every result carries its own ticket: a's arrived as a's, and was kept.
  EXPECT_EQ(f.arrived, (std::vector<std::pair<Ticket, std::string>>{{a, "/a.jpg"}, {c, "/c.jpg"}}));
  EXPECT_FALSE(f.Waits(Request("/a.jpg")));
}

TEST(PictureStoreTest, PrefetchesLeaveAThreadFreeAndSkipWhatIsKept) {
  StoreFixture f(2);
  EXPECT_EQ(f.Get(Request("/a.jpg")), "/a.jpg");
  for (const char* path : {"/b.jpg", "/c.jpg", "/d.jpg"}) f.gate.Hold(path);
  f.store->Prefetch({Request("/a.jpg"), Request("/b.jpg"), Request("/c.jpg"), Request("/d.jpg")});
  ASSERT_TRUE(f.gate.AwaitArrival("/b.jpg"));
  // One prefetch runs; the other thread waits for a picture someone asks for.
  EXPECT_EQ(f.store->Pending(), 3u);
  EXPECT_EQ(f.toolkit.DecodesGiven(), 2);  // a's and b's
  for (const char* path : {"/b.jpg", "/c.jpg", "/d.jpg"}) f.gate.Release(path);
  ASSERT_TRUE(f.toolkit.Settle());
  EXPECT_EQ(f.DecodesOf("/a.jpg"), 1u);
  for (const char* path : {"/b.jpg", "/c.jpg", "/d.jpg"}) {
    EXPECT_EQ(f.DecodesOf(path), 1u) << path;
    EXPECT_FALSE(f.Waits(Request(path))) << path;
  }
}

TEST(PictureStoreTest, NoPrefetchBeginsWhileThePictureWaitedForDecodes) {
  StoreFixture f(3);
  f.gate.Hold("/a.jpg");
  const auto a = std::get<Ticket>(f.store->Fetch(Request("/a.jpg")));
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  f.store->Prefetch({Request("/b.jpg"), Request("/c.jpg")});
  // Two threads are free, and stay so while a decodes.
  EXPECT_EQ(f.toolkit.DecodesGiven(), 1);
  EXPECT_EQ(f.store->Pending(), 3u);
  f.gate.Release("/a.jpg");
  EXPECT_EQ(f.Await(a), "/a.jpg");
  ASSERT_TRUE(f.toolkit.Settle());
  EXPECT_EQ(f.DecodesOf("/b.jpg"), 1u);
  EXPECT_EQ(f.DecodesOf("/c.jpg"), 1u);
}

// Decodes as the component does, each picture held at the gate until released
// or until the decode is cancelled: then it gives up.
class GatedComponent final : public platform::Component {
 public:
  // Each path loaded goes into loads, marked when it is decoded ahead.
  GatedComponent(Gate& gate, std::vector<std::string>& gaveUp, std::vector<std::string>& loads,
                 std::mutex& mutex)
      : m_gate(gate), m_gaveUpPaths(gaveUp), m_loads(loads), m_mutex(mutex) {}
  bool LoadBitmap(const std::string& path) override {
    {
      std::lock_guard lock(m_mutex);
      m_current = path;
      m_gaveUp = false;
      m_loads.push_back(path + (m_ahead ? " ahead" : ""));
    }
    m_gate.Pass(path);
    std::lock_guard lock(m_mutex);
    m_current.clear();
    m_held = path;
    if (m_cancelled) {
      m_gaveUp = true;
      m_gaveUpPaths.push_back(path);
    }
    return !m_gaveUp;
  }
  std::optional<std::string> EXIFGetByID(int) override { return std::string(); }
  bool Rotate(int) override { return false; }
  platform::PicturePtr GetPicture() override {
    std::lock_guard lock(m_mutex);
    if (m_gaveUp) return nullptr;
    return std::make_shared<FakePicture>(100, 100, m_held);
  }
  void SetDecodeBox(int, int) override {}
  void SetDecodeAhead(bool on) override {
    std::lock_guard lock(m_mutex);
    m_ahead = on;
  }
  void SetCancelled(bool on) override {
    std::lock_guard lock(m_mutex);
    m_cancelled = on;
    if (on && !m_current.empty()) m_gate.Release(m_current);
  }
  bool GaveUp() const override {
    std::lock_guard lock(m_mutex);
    return m_gaveUp;
  }

 private:
  Gate& m_gate;
  std::vector<std::string>& m_gaveUpPaths;
  std::vector<std::string>& m_loads;
  std::mutex& m_mutex;
  std::string m_current, m_held;
  bool m_cancelled = false;
  bool m_gaveUp = false;
  bool m_ahead = false;
};

// Two threads decoding through GatedComponent.
struct CancelFixture {
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> gaveUp, loads;
  StoreFixture f{2, {}, [this](int) {
                   return std::make_unique<Decoder>(
                       f.toolkit, std::make_unique<GatedComponent>(gate, gaveUp, loads, mutex));
                 }};

  ~CancelFixture() {
    for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"}) gate.Release(path);
  }
  std::vector<std::string> GaveUp() {
    std::lock_guard lock(mutex);
    return gaveUp;
  }
  std::vector<std::string> Loads() {
    std::lock_guard lock(mutex);
    return loads;
  }
  Ticket Ask(const std::string& path) {
    return std::get<Ticket>(f.store->Fetch(Request(path, true)));
  }
  // The decode of path has begun: a thread freed by one that gave up takes
  // the next job once its post is delivered, as the event loop would.
  bool Begun(const std::string& path) {
    return f.toolkit.DeliverUntil(
        [&] { return gate.AwaitArrival(path, std::chrono::milliseconds(0)); });
  }
};

// A held key: new pictures are asked for faster than they decode. With every
// thread busy on pictures no longer asked for, the one begun last gives way.
TEST(PictureStoreTest, AStaleDecodeGivesWayWhenEveryThreadIsBusy) {
  CancelFixture c;
  for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg"}) c.gate.Hold(path);
  c.Ask("/a.jpg");
  ASSERT_TRUE(c.gate.AwaitArrival("/a.jpg"));
  // A thread is still free for b: nothing gives way.
  const Ticket b = c.Ask("/b.jpg");
  ASSERT_TRUE(c.gate.AwaitArrival("/b.jpg"));
  EXPECT_TRUE(c.GaveUp().empty());
  // Both busy when c is asked for: b, begun last, gives up and c takes its thread.
  const Ticket later = c.Ask("/c.jpg");
  ASSERT_TRUE(c.Begun("/c.jpg"));
  c.gate.Release("/c.jpg");
  EXPECT_EQ(c.f.Await(later), "/c.jpg");
  EXPECT_EQ(c.GaveUp(), std::vector<std::string>{"/b.jpg"});
  // The given-up b was neither answered nor kept as a failure: asked for
  // again, it is decoded anew and shown.
  for (const auto& [ticket, tag] : c.f.arrived) EXPECT_NE(ticket, b) << tag;
  c.gate.Release("/b.jpg");
  auto fetched = c.f.store->Fetch(Request("/b.jpg", true));
  ASSERT_TRUE(std::holds_alternative<Ticket>(fetched));
  EXPECT_EQ(c.f.Await(std::get<Ticket>(fetched)), "/b.jpg");
  // a, never cancelled, finishes and is kept.
  c.gate.Release("/a.jpg");
  ASSERT_TRUE(c.f.toolkit.Settle());
  EXPECT_FALSE(c.f.Waits(Request("/a.jpg", true)));
}

// Asked for again while its decode gives up, a picture is decoded anew, not
// answered with the empty result of the given-up decode.
// A picture someone waits for is made as soon as the cores allow; one decoded ahead of need, for
// the least processor time.
TEST(PictureStoreTest, OnlyPicturesNobodyWaitsForAreDecodedAhead) {
  CancelFixture c;
  const Ticket a = c.Ask("/a.jpg");
  EXPECT_EQ(c.f.Await(a), "/a.jpg");
  c.f.store->Prefetch({Request("/b.jpg", true), Request("/c.jpg", true)});
  ASSERT_TRUE(c.f.toolkit.Settle());
  const Ticket d = c.Ask("/d.jpg");
  EXPECT_EQ(c.f.Await(d), "/d.jpg");
  EXPECT_EQ(c.Loads(),
            (std::vector<std::string>{"/a.jpg", "/b.jpg ahead", "/c.jpg ahead", "/d.jpg"}));
}

// Keys pressed faster than pictures decode: the picture asked for was begun
// ahead of need, on one thread, so the next prefetch begins beside it rather
// than after it.
TEST(PictureStoreTest, APrefetchAskedForLetsTheNextBeginBesideIt) {
  CancelFixture c;
  for (const char* path : {"/b.jpg", "/c.jpg"}) c.gate.Hold(path);
  c.f.store->Prefetch({Request("/b.jpg", true)});
  ASSERT_TRUE(c.gate.AwaitArrival("/b.jpg"));
  const Ticket b = c.Ask("/b.jpg");
  c.f.store->Prefetch({Request("/c.jpg", true)});
  // b, asked for, no longer holds the one thread prefetches may take.
  ASSERT_TRUE(c.gate.AwaitArrival("/c.jpg"));
  c.gate.Release("/b.jpg");
  EXPECT_EQ(c.f.Await(b), "/b.jpg");
  c.gate.Release("/c.jpg");
  ASSERT_TRUE(c.f.toolkit.Settle());
  EXPECT_EQ(c.Loads(), (std::vector<std::string>{"/b.jpg ahead", "/c.jpg ahead"}));
  EXPECT_TRUE(c.GaveUp().empty());
  EXPECT_FALSE(c.f.Waits(Request("/c.jpg", true)));
}

// A held key asks for pictures faster than one thread decodes them: prefetches then begin on every
// thread, and while the picture asked for decodes, only one passed over gives way, never one
// decoding ahead of it.
TEST(PictureStoreTest, AHeldKeysPicturesBeginAheadOnEveryThread) {
  CancelFixture c;
  EXPECT_EQ(c.f.Await(c.Ask("/a.jpg")), "/a.jpg");
  c.f.toolkit.Advance(0.05);
  EXPECT_EQ(c.f.Await(c.Ask("/d.jpg")), "/d.jpg");
  for (const char* path : {"/b.jpg", "/c.jpg"}) c.gate.Hold(path);
  // Asked for 50 ms apart: no thread is kept free, both prefetches begin.
  c.f.store->Prefetch({Request("/b.jpg", true), Request("/c.jpg", true)});
  ASSERT_TRUE(c.gate.AwaitArrival("/b.jpg"));
  ASSERT_TRUE(c.gate.AwaitArrival("/c.jpg"));
  // b asked for as it decodes: c, ahead of it, goes on (only b gives up, below).
  c.f.toolkit.Advance(0.05);
  const Ticket b = c.Ask("/b.jpg");
  c.f.store->Prefetch({Request("/c.jpg", true)});
  // c asked for in turn: b, passed over, gives way.
  c.f.toolkit.Advance(0.05);
  const Ticket later = c.Ask("/c.jpg");
  c.gate.Release("/c.jpg");
  EXPECT_EQ(c.f.Await(later), "/c.jpg");
  ASSERT_TRUE(c.f.toolkit.Settle());
  EXPECT_EQ(c.GaveUp(), std::vector<std::string>{"/b.jpg"});
  for (const auto& [ticket, tag] : c.f.arrived) EXPECT_NE(ticket, b) << tag;
  std::vector<std::string> loads = c.Loads();
  ASSERT_EQ(loads.size(), 4u);
  // b and c begin side by side, so either may reach its decoder first.
  std::sort(loads.begin() + 2, loads.end());
  EXPECT_EQ(loads, (std::vector<std::string>{"/a.jpg", "/d.jpg", "/b.jpg ahead", "/c.jpg ahead"}));
}

TEST(PictureStoreTest, APictureAskedForAgainWhileItGivesUpIsDecodedAnew) {
  CancelFixture c;
  for (const char* path : {"/a.jpg", "/b.jpg", "/c.jpg"}) c.gate.Hold(path);
  c.Ask("/a.jpg");
  ASSERT_TRUE(c.gate.AwaitArrival("/a.jpg"));
  c.Ask("/b.jpg");
  ASSERT_TRUE(c.gate.AwaitArrival("/b.jpg"));
  // c makes b give way; then b is wanted again before c is done, and c, stale
  // now, gives way to it.
  c.Ask("/c.jpg");
  ASSERT_TRUE(c.Begun("/c.jpg"));
  const Ticket b = c.Ask("/b.jpg");
  EXPECT_EQ(c.f.Await(b), "/b.jpg");
  EXPECT_EQ(c.GaveUp(), (std::vector<std::string>{"/b.jpg", "/c.jpg"}));
}

TEST(PictureStoreTest, DestroyedWhileDecodingItWaitsAndDropsTheResult) {
  StoreFixture f(1);
  f.gate.Hold("/a.jpg");
  f.store->Fetch(Request("/a.jpg"));
  ASSERT_TRUE(f.gate.AwaitArrival("/a.jpg"));
  f.gate.Release("/a.jpg");
  f.store.reset();
  // The decode's post finds the store gone and does nothing.
  while (f.toolkit.DeliverPost(0.1)) {
  }
  EXPECT_TRUE(f.arrived.empty());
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
