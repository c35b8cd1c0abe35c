// The presentation's internals on the real toolkit: decoding a 24-megapixel
// JPEG at each reduction the loader picks (scaled to the box's fit), the
// cache's hit path, and the smooth scaling to fit alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <filesystem>
#include <random>
#include <variant>

#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_toolkit.h"
#include "present/picture_store.h"

namespace {

using lumora::platform::qt::QtToolkit;
namespace present = lumora::present;

QtToolkit* g_toolkit = nullptr;

// A 6000 x 4000 camera-like picture (gradients and grain) at quality 90,
// written once per run.
const std::string& Photo() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("lumora-present-bench-" + std::to_string(getpid()) + ".jpg");
    QImage image(6000, 4000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grain = int(random() % 25) - 12;
        row[x] = qRgb(std::clamp(x * 200 / 6000 + 30 + grain, 0, 255),
                      std::clamp((x + y) * 180 / 10000 + 40 + grain, 0, 255),
                      std::clamp(120 + (x * y % 97) - 48 + grain, 0, 255));
      }
    }
    QImageWriter writer(QString::fromStdString(file.string()), "jpeg");
    writer.setQuality(90);
    if (!writer.write(image)) std::abort();
    return file.string();
  }();
  return path;
}

// state.range(0) x range(1): the box (0 x 0 decodes at full size).
void BM_DecodeJpeg24Mp(benchmark::State& state) {
  const lumora::platform::DecodeRequest request{Photo(), int(state.range(0)), int(state.range(1))};
  for (auto _ : state) {
    auto picture = g_toolkit->LoadPicture(request);
    if (!picture) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(picture.get());
  }
}
BENCHMARK(BM_DecodeJpeg24Mp)
    ->Args({0, 0})        // full size
    ->Args({3000, 3000})  // 1/2
    ->Args({1050, 1050})  // 1/4: the program's window on a 1080-line screen
    ->Args({700, 700})    // 1/8
    ->Unit(benchmark::kMillisecond);

// A picture that is already decoded: a stat of the file and the lookup.
void BM_CacheHit(benchmark::State& state) {
  bool arrived = false;
  present::PictureStore store(
      *g_toolkit, *g_toolkit, *g_toolkit,
      [](int) { return std::make_unique<present::Decoder>(*g_toolkit, nullptr); },
      present::CacheLimits{},
      [&](present::Ticket, lumora::platform::PicturePtr) { arrived = true; });
  const present::PictureRequest request{Photo(), false, 0, 1050, 1050};
  store.Fetch(request);
  while (!arrived) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (auto _ : state) {
    auto picture = store.Fetch(request);
    if (!std::holds_alternative<lumora::platform::PicturePtr>(picture))
      state.SkipWithError("not cached");
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

// What a decoding thread does once per picture: the 1/4 decode (1500 x 1000)
// scaled smoothly to its fit in a 1050-pixel window.
void BM_SmoothScaleToFit(benchmark::State& state) {
  auto picture = g_toolkit->LoadPicture({Photo(), 0, 0});
  const QImage image = static_cast<const lumora::platform::qt::QtPicture&>(*picture).Image().scaled(
      1500, 1000, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  for (auto _ : state) {
    QImage scaled = image.scaled(1050, 700, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_SmoothScaleToFit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QtToolkit toolkit({}, {});
  g_toolkit = &toolkit;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(Photo());
  return 0;
}
