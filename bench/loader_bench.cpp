// The toolkit's loader on a 24-megapixel JPEG, with and without an embedded Display P3 profile,
// decoded reduced for a 1920 x 1080 screen as the viewer does it, and the sRGB conversion alone.
#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <filesystem>

#include "platform/qt/colour_profile.h"
#include "platform/qt/picture_loader.h"
#include "platform/qt/qt_picture.h"

namespace {

using lumora::platform::qt::LoadPicture;

constexpr int kWidth = 6000, kHeight = 4000, kScreenWidth = 1920, kScreenHeight = 1080;

// Smooth gradients with fine texture, so the JPEG decodes at about a photo's cost.
QImage PhotoLike() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const int texture = int(12 * std::sin(x * 0.7) * std::cos(y * 0.9));
      line[x] = qRgb(std::clamp(x * 255 / kWidth + texture, 0, 255),
                     std::clamp(y * 255 / kHeight - texture, 0, 255),
                     std::clamp(128 + int(100 * std::sin((x + y) * 0.002)) + texture, 0, 255));
    }
  }
  return image;
}

// The file, written once into the temporary folder; tagged, it carries the Display P3 profile.
const std::string& Photo(bool tagged) {
  static const auto write = [](bool p3) {
    const auto path = std::filesystem::temp_directory_path() /
                      (p3 ? "lumora-bench-24mp-p3.jpg" : "lumora-bench-24mp.jpg");
    if (!std::filesystem::exists(path)) {
      QImage image = PhotoLike();
      if (p3) image.setColorSpace(QColorSpace::DisplayP3);
      image.save(QString::fromStdString(path.string()), "jpeg", 90);
    }
    return path.string();
  };
  static const std::string plain = write(false), p3 = write(true);
  return tagged ? p3 : plain;
}

void BM_Load24MpJpegForScreen(benchmark::State& state) {
  const std::string& path = Photo(state.range(0) != 0);
  for (auto _ : state) {
    auto picture = LoadPicture({path, kScreenWidth, kScreenHeight});
    if (!picture) state.SkipWithError("the picture did not load");
    benchmark::DoNotOptimize(picture.get());
  }
  state.SetLabel(state.range(0) ? "Display P3" : "untagged");
}
BENCHMARK(BM_Load24MpJpegForScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The conversion alone on the reduced picture (3000 x 2000), its colour space new each time as
// it is for every file read.
void BM_ConvertReducedToSrgb(benchmark::State& state) {
  const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  const QImage reduced = PhotoLike().scaled(kWidth / 2, kHeight / 2);
  for (auto _ : state) {
    state.PauseTiming();
    QImage image = reduced.copy();
    image.setColorSpace(QColorSpace::fromIccProfile(profile));
    state.ResumeTiming();
    lumora::platform::qt::ConvertToSrgb(image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_ConvertReducedToSrgb)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
