// Listing and sorting a folder of 100,000 files, as start-up does it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/picture_list.h"
#include "platform/qt/qt_toolkit.h"

namespace {

using lumora::platform::qt::QtToolkit;

// Benchmark functions receive only a State, so main shares its toolkit through this pointer. It
// points at a local of main and is null until main sets it, which must happen before the
// benchmarks run.
QtToolkit* g_toolkit = nullptr;

// Mixed-case names with mixed extensions, in the order a file system might
// list them (not sorted).
std::vector<std::string> Names(std::size_t count) {
  // The fixed seed gives repeated runs of one build the same names, so their timings can be
  // compared.
  std::mt19937 random(42);
  const char* extensions[] = {".jpg", ".JPG", ".jpeg", ".png", ".gif", ".Bmp", ".txt"};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = (random() % 2 ? "IMG_" : "img_") + std::to_string(random() % 10000000);
    if (random() % 10 == 0) name += "_\xc3\x84ra";  // some names are not ASCII
    names.push_back(name + std::to_string(i) + extensions[random() % 7]);
  }
  return names;
}

const std::string& BigFolder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "lumora-bench-100k/";
    // The marker is written after all the other files, so a run cut short leaves none and the next
    // run fills the folder again.
    if (!std::filesystem::exists(path / "done")) {
      std::filesystem::create_directories(path);
      // Each temporary stream creates an empty file and closes it at once, so open handles do not
      // pile up.
      for (const auto& name : Names(100000)) std::ofstream(path / name);
      std::ofstream(path / "done");
    }
    return path.string();
  }();
  return folder;
}

void BM_SortNames(benchmark::State& state) {
  const auto names = Names(std::size_t(state.range(0)));
  for (auto _ : state) {
    // Sorting works in place, so each pass needs a fresh unsorted copy; the copy is part of the
    // measured time.
    auto list = names;
    lumora::app::SortPictureList(list, lumora::app::SortKeys(list, *g_toolkit));
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_SortNames)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListBuildAndSortFolder(benchmark::State& state) {
  // Fetched ahead of the loop so that creating the files on first use stays out of the timing.
  const std::string& folder = BigFolder();
  for (auto _ : state) {
    auto list = lumora::app::BuildPictureList(*g_toolkit, g_toolkit->FirstFile(folder), false);
    lumora::app::SortPictureList(list, lumora::app::SortKeys(list, *g_toolkit));
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_ListBuildAndSortFolder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Built after app, because applicationDirPath needs the application object, and therefore
  // destroyed before it.
  QtToolkit toolkit({}, QCoreApplication::applicationDirPath().toStdString());
  g_toolkit = &toolkit;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
