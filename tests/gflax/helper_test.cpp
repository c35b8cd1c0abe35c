// The libvips helper from outside: whatever happens to it in the middle of a decode fails that
// picture alone, and the next picture decodes in a fresh helper.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "gflax/cores.h"
#include "gflax/helper_environment.h"
#include "tests/gflax/component.h"
#include "tests/gflax/fixtures.h"
#include "tests/scoped_variable.h"

namespace gflax_test {
namespace {

using namespace std::chrono_literals;
using vips::VImage;

// This process's helpers whose resident memory has passed kilobytes.
std::vector<pid_t> HelpersHolding(long kilobytes) {
  std::vector<pid_t> helpers;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    // pid (comm) state ppid ... with rss the 24th field, in pages.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (text.substr(open + 1, close - open - 1) != "gflax-vips") continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field) values.push_back(field);
    if (values.size() < 22 || std::stol(values[1]) != getpid()) continue;
    if (std::stol(values[21]) * (sysconf(_SC_PAGESIZE) / 1024) > kilobytes) {
      helpers.push_back(std::stoi(entry.path().filename()));
    }
  }
  return helpers;
}

// The helper at a large picture.
std::optional<pid_t> HelperHolding(long kilobytes) {
  const std::vector<pid_t> helpers = HelpersHolding(kilobytes);
  if (helpers.empty()) return std::nullopt;
  return helpers.front();
}

std::optional<pid_t> BusyHelper() {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (const auto pid = HelperHolding(100 << 10)) return pid;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

class GflaxHelper : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    // 49 megapixels that PNG cannot reduce while decoding: most of a second in libvips.
    Solid(7000, 7000, {200, 30, 30}).write_to_file((Big() + "[interlace]").c_str());
    Marked(64, 48).write_to_file(Small().c_str());
  }
  static void TearDownTestSuite() { delete s_dir; }
  static std::string Big() { return s_dir->path("big.png"); }
  static std::string Small() { return s_dir->path("small.tif"); }
  static inline TempDir* s_dir = nullptr;
};

// Killed, crashed or stopped past the deadline in the middle of a decode: the picture fails as
// a damaged file does, the helper is gone, and the next picture comes.
TEST_P(GflaxHelper, FaultFailsThatPictureOnly) {
  Component component;
  int status = -1;
  std::thread load([&] { status = component.Load(Big()); });
  const auto helper = BusyHelper();
  ASSERT_TRUE(helper) << "no helper decoding";
  ASSERT_EQ(kill(*helper, GetParam()), 0);
  load.join();
  EXPECT_EQ(status, GFLAX_DECODE_FAILED);
  Picture nothing;
  EXPECT_NE(component.Take(nothing), 0);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*helper))) << "not reaped";
  ASSERT_EQ(component.Load(Small()), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
}

INSTANTIATE_TEST_SUITE_P(Signals, GflaxHelper, testing::Values(SIGKILL, SIGSEGV, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A cancel reaches a decode in the helper at once: it is given up, not waited for.
TEST_F(GflaxHelper, CancelGivesUpADecodeUnderWay) {
  Component component;
  int status = -1;
  std::thread load([&] { status = component.Load(Big()); });
  ASSERT_TRUE(BusyHelper()) << "no helper decoding";
  component.Cancel(true);
  load.join();
  EXPECT_EQ(status, GFLAX_CANCELLED) << "the decode was waited for";
  component.Cancel(false);
  ASSERT_EQ(component.Load(Small()), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
}

// A field in kilobytes of a file under /proc/pid ("AnonHugePages:" of smaps_rollup, "RssAnon:" of
// status); -1 when it cannot be read.
long Kilobytes(pid_t pid, const std::string& file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// The helper's anonymous memory on huge pages; -1 when its map cannot be read.
long AnonHugeKilobytes(pid_t pid) { return Kilobytes(pid, "smaps_rollup", "AnonHugePages:"); }

// A decoder's large frames lie on huge pages where the system offers them: a page fault per
// 2 MiB instead of per 4 KiB.
TEST_F(GflaxHelper, LargeBlocksOnHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
  std::ifstream offered("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(offered, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "this system has no transparent huge pages";
  }
  Component component;
  std::atomic<bool> done = false;
  int status = -1;
  std::thread load([&] {
    status = component.Load(Big());
    done = true;
  });
  const auto helper = BusyHelper();
  long huge = -1;
  while (helper && !done && huge <= 0) {
    huge = AnonHugeKilobytes(*helper);
    std::this_thread::sleep_for(2ms);
  }
  load.join();
  ASSERT_TRUE(helper) << "no helper decoding";
  EXPECT_EQ(status, 0);
  if (huge < 0) GTEST_SKIP() << "the helper's memory map cannot be read here";
  EXPECT_GT(huge, 0) << "the 147 MB picture lies on small pages only";
}

long AnonKilobytes(pid_t pid) { return Kilobytes(pid, "status", "RssAnon:"); }

// A decode's free heap is kept for the next picture, and given back once the helper has waited
// longer than a slide show waits between two pictures.
TEST_F(GflaxHelper, AnIdleHelperGivesBackTheHeapItKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
  // A phone-sized HEIC: its planes and rows are blocks below the size mapped on its own.
  const TempDir dir;
  const std::string heic = dir.path("phone.heic");
  Solid(2000, 1500, {40, 160, 90}).write_to_file((heic + "[compression=hevc]").c_str());
  Component component;
  ASSERT_EQ(component.Load(heic), 0);
  const auto helper = HelperHolding(0);
  ASSERT_TRUE(helper) << "no helper";
  const long kept = AnonKilobytes(*helper);
  ASSERT_GT(kept, 0);
  // Nine seconds on, as the slowest slide show asks for its next picture, the heap is still kept.
  const auto start = std::chrono::steady_clock::now();
  long least = kept;
  for (;;) {
    const long now = AnonKilobytes(*helper);
    // Only what was read before then counts.
    if (std::chrono::steady_clock::now() >= start + 9s) break;
    least = std::min(least, now);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(least, kept - (2 << 10)) << "given back before a slide show's longest wait";
  while (std::chrono::steady_clock::now() < start + 20s && least > kept - (3 << 10)) {
    least = std::min(least, AnonKilobytes(*helper));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(least, kept - (3 << 10)) << "still " << least << " KiB of " << kept;
}

// The helper's environment is the program's, with the huge-page tunable added to what the user
// set, never over it.
TEST(GflaxHelperEnvironment, HugePagesAddedToTheUsersTunables) {
  const struct {
    std::vector<const char*> given;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
      {{"HOME=/h", "LANG=C"}, {"HOME=/h", "LANG=C", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
      {{"GLIBC_TUNABLES="}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
      {{"A=1", "GLIBC_TUNABLES=glibc.malloc.arena_max=2", "B=2"},
       {"A=1", "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "B=2"}},
      {{"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=0"},
       {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=0"}},
      {{"GLIBC_TUNABLES=glibc.malloc.arena_max=2:"},
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"}},
      {{"GLIBC_TUNABLES=glibc.malloc.hugetlbs=2"},
       {"GLIBC_TUNABLES=glibc.malloc.hugetlbs=2:glibc.malloc.hugetlb=1"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> environment = c.given;
    environment.push_back(nullptr);
    EXPECT_EQ(gflax::HelperEnvironment(environment.data()), c.expected)
        << (c.given.empty() ? "(empty)" : c.given.back());
  }
}

// The pictures the module decodes itself (JPEGs, PNGs) start no helper: none starts until a
// picture needs one, and that one stays for the pictures after it.
TEST(GflaxHelperStart, OnlyAPictureThatNeedsOneStartsAHelper) {
  if (!HelpersHolding(-1).empty()) GTEST_SKIP() << "the module was used before in this process";
  TempDir dir;
  const std::string jpeg = dir.path("a.jpg"), png = dir.path("a.png"), tiff = dir.path("b.tif");
  Marked(64, 48).write_to_file(jpeg.c_str());
  Marked(64, 48).write_to_file(png.c_str());
  Marked(64, 48).write_to_file(tiff.c_str());
  Component component;
  for (const std::string& own : {jpeg, png, jpeg}) {
    ASSERT_EQ(component.Load(own), 0) << own;
    Picture picture;
    ASSERT_EQ(component.Take(picture), 0);
    EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
  }
  for (const auto until = std::chrono::steady_clock::now() + 300ms;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    ASSERT_TRUE(HelpersHolding(-1).empty()) << "a helper started for pictures of its own";
  ASSERT_EQ(component.Load(tiff), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  EXPECT_EQ(MarkedCorner(picture), Corner::kTopLeft);
  const std::vector<pid_t> helpers = HelpersHolding(-1);
  ASSERT_FALSE(helpers.empty()) << "no helper for the TIFF";
  // The next TIFF goes to a helper that was there.
  ASSERT_EQ(component.Load(tiff), 0);
  Picture next;
  ASSERT_EQ(component.Take(next), 0);
  EXPECT_EQ(MarkedCorner(next), Corner::kTopLeft);
  const std::vector<pid_t> after = HelpersHolding(-1);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](pid_t pid) {
    return std::find(helpers.begin(), helpers.end(), pid) != helpers.end();
  }));
}

// A picture someone waits for is decoded on as many threads as make it sooner; one decoded ahead
// of need on the helper's own thread alone, for the least processor time.
TEST(GflaxHelperThreads, APictureDecodedAheadTakesOneThread) {
  // The cores the helper's budget is made of: under taskset, fewer than the machine has.
  if (gflax::UsableCores() < 4) GTEST_SKIP() << "too few cores to share";
  TempDir dir;
  const VImage noise =
      VImage::gaussnoise(2400, 1800, VImage::option()->set("sigma", 40.0)->set("seed", 7))
          .bandjoin({Solid(2400, 1800, {90})[0], Solid(2400, 1800, {160})[0]})
          .cast(VIPS_FORMAT_UCHAR);
  // One coded picture, whose rows decode side by side; and a phone's grid of tiles, which do.
  const std::string photo = dir.path("photo.heic"), phone = dir.path("phone.heic");
  noise.write_to_file(photo.c_str());
  const std::string grid = HeicGrid(noise, 512);
  ASSERT_FALSE(grid.empty());
  WriteBytes(phone, grid);
  Component component;
  component.Box(800, 800);
  const auto most_threads = [&](const std::string& path, bool ahead) {
    component.Ahead(ahead);
    std::atomic<bool> done{false};
    int status = -1;
    std::thread load([&] {
      status = component.Load(path);
      done = true;
    });
    int most = 0;
    while (!done) {
      for (const pid_t helper : HelpersHolding(-1)) most = std::max(most, Threads(helper));
    }
    load.join();
    EXPECT_EQ(status, 0) << ahead;
    return most;
  };
  most_threads(photo, false);  // the helper started and warm
  int idle = 0;                // its own thread, and a sanitizer's
  for (const pid_t helper : HelpersHolding(-1)) idle = std::max(idle, Threads(helper));
  for (const std::string& path : {photo, phone}) {
    SCOPED_TRACE(path);
    const int waited = most_threads(path, false), ahead = most_threads(path, true);
    EXPECT_GT(waited, ahead + 1);
    EXPECT_EQ(ahead, idle) << "a thread more than the helper's own";
  }
}

// The module beside a helper from another build: the helper is started and refused, so that only
// what the module decodes itself (JPEGs, bitmaps and PNGs) shows, and no other helper is tried.
TEST(GflaxBuildIdentity, HelperOfAnotherBuildIsRefused) {
  TempDir dir;
  const std::filesystem::path folder = dir.path("component");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(GFLAX_MODULE_PATH, folder / "GflAx.GflAx.so");
  std::filesystem::copy_file(GFLAX_OTHER_BUILD_HELPER, folder / "gflax-vips");
  const std::string marker = dir.path("started"), tiff = dir.path("a.tif"),
                    jpeg = dir.path("b.jpg"), png = dir.path("c.png");
  Marked(64, 48).write_to_file(tiff.c_str());
  Marked(64, 48).write_to_file(jpeg.c_str());
  Marked(64, 48).write_to_file(png.c_str());
  setenv("GFLAX_TEST_MARKER", marker.c_str(), 1);
  void* handle = dlopen((folder / "GflAx.GflAx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto entry =
      reinterpret_cast<const gflax_module* (*)()>(dlsym(handle, "gflax_module_entry"));
  ASSERT_NE(entry, nullptr);
  const gflax_module* module = entry();
  ASSERT_NE(module, Module()) << "the same module, not a copy";
  gflax_instance* self = module->create();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(module->load_bitmap(self, tiff.c_str()), GFLAX_UNKNOWN_FORMAT) << attempt;
    EXPECT_EQ(module->load_bitmap(self, jpeg.c_str()), GFLAX_OK) << attempt;
    EXPECT_EQ(module->load_bitmap(self, png.c_str()), GFLAX_OK) << attempt;
  }
  module->destroy(self);
  unsetenv("GFLAX_TEST_MARKER");
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the helper was never started";
}

// Text in a drawing is drawn in the helper as it is without the filter: the fonts stay readable.
TEST(GflaxFiltered, DrawnTextAsWithoutTheFilter) {
  TempDir dir;
  const std::string path = dir.path("text.svg");
  WriteBytes(path,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"60\">"
             "<rect width=\"240\" height=\"60\" fill=\"white\"/>"
             "<text x=\"8\" y=\"44\" font-size=\"37\" font-family=\"serif\">Hello</text>"
             "<text x=\"130\" y=\"44\" font-size=\"23\" font-weight=\"bold\">Ag</text></svg>");
  StartVips();
  const VImage here = VImage::new_from_file(path.c_str()).flatten();
  Component component;
  ASSERT_EQ(component.Load(path), 0);
  Picture picture;
  ASSERT_EQ(component.Take(picture), 0);
  ASSERT_EQ(picture->width, here.width());
  ASSERT_EQ(picture->height, here.height());
  const auto* expected = static_cast<const unsigned char*>(here.data());
  long differing = 0, ink = 0;
  for (int y = 0; y < here.height(); ++y) {
    for (int x = 0; x < here.width(); ++x) {
      const unsigned char* want = expected + (std::size_t(y) * here.width() + x) * here.bands();
      if (want[0] < 128) ++ink;
      if (std::abs(int(picture.at(x, y)[0]) - int(want[0])) > 8) ++differing;
    }
  }
  EXPECT_GT(ink, 300) << "no text drawn here";
  EXPECT_LT(differing, 20) << "of " << ink << " pixels of ink";
}

// The parts of a drawing meant for the user's language are chosen as without the filter, also
// where the language is named by an alias, which glib looks up in a file of the system's.
TEST(GflaxFiltered, DrawnPartsInTheUsersLanguage) {
  // glib's own path for the table, from the system's locales package.
  std::ifstream aliases("/usr/share/locale/locale.alias");
  bool french = false;
  for (std::string line; !french && std::getline(aliases, line);)
    french = line.starts_with("french");
  if (!french) GTEST_SKIP() << "this system names no locale \"french\"";
  TempDir dir;
  const std::string path = dir.path("language.svg");
  // Black on the left for French, else on the right.
  WriteBytes(path,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"40\">"
             "<rect width=\"100\" height=\"40\" fill=\"white\"/><switch>"
             "<rect systemLanguage=\"fr\" width=\"50\" height=\"40\" fill=\"black\"/>"
             "<rect x=\"50\" width=\"50\" height=\"40\" fill=\"black\"/></switch></svg>");
  Picture picture;
  int status = -1, taken = -1;
  {
    // The helper takes the program's environment when it starts.
    const test_support::ScopedVariable language("LANGUAGE", "french");
    Component component;
    status = component.Load(path);
    if (status == 0) taken = component.Take(picture);
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(taken, 0);
  ASSERT_EQ(picture->width, 100);
  EXPECT_LT(picture.at(25, 20)[0], 128) << "the French part is not drawn";
  EXPECT_GT(picture.at(75, 20)[0], 128) << "the part for other languages is drawn";
}

}  // namespace
}  // namespace gflax_test
