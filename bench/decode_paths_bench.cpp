// A 24-megapixel photo decoded for a box the way the program decodes it: through the toolkit's
// loader, and through the component as the presentation calls it (LoadBitmap, EXIFGetByID,
// Rotate in the starting mode, GetPicture). The photo is stored landscape, tagged 1 (shown as
// stored) or 6 (a portrait the component turns; the toolkit's loader never turns), in sRGB or
// in Display P3 with its profile embedded (both paths convert it to sRGB).
#include <benchmark/benchmark.h>
#include <unistd.h>

// Before Qt, whose keyword macros clash with GLib's headers.
#include <vips/vips8>

#include "bench/synthetic_photo.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/qt/component_loader.h"
#include "platform/qt/picture_loader.h"
#include "platform/qt/qt_picture.h"
#include "present/component_decode.h"

namespace {

using lumora::platform::Component;
using lumora::platform::PicturePtr;
using lumora::platform::qt::ComponentLoader;
using lumora::platform::qt::QtPicture;

constexpr int kStartingMode = 2;

// A 6000 x 4000 colour picture at quality 90 with smooth shading and grain, written once per run.
class Photo {
 public:
  Photo(int orientation, bool p3) {
    if (VIPS_INIT("decode_paths_bench") != 0) std::abort();
    m_path = (std::filesystem::temp_directory_path() /
              ("decode-paths-bench-" + std::to_string(getpid()) + "-" +
               std::to_string(orientation) + (p3 ? "-p3" : "") + ".jpg"))
                 .string();
    using vips::VImage;
    VImage picture = lumora::bench::SyntheticPhoto();
    if (p3) {
      picture = picture.icc_transform(
          "p3", VImage::option()->set("input_profile", "srgb")->set("embedded", false));
    }
    picture = picture.copy();
    picture.set("orientation", orientation);
    // Chroma halved both ways, as phone cameras store it.
    picture.write_to_file((m_path + "[Q=90,subsample_mode=on]").c_str());
  }
  ~Photo() { std::filesystem::remove(m_path); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The photo for a benchmark's range(2), its orientation tag, and range(3), 1 for Display P3.
const Photo& ThePhoto(const benchmark::State& state) {
  static const Photo upright(1, false), turned(6, false), upright_p3(1, true);
  if (state.range(3) != 0) return upright_p3;
  return state.range(2) == 6 ? turned : upright;
}

void Report(benchmark::State& state, const PicturePtr& picture) {
  const QImage& image = static_cast<const QtPicture&>(*picture).Image();
  benchmark::DoNotOptimize(image.constBits());
  state.counters["width"] = image.width();
  state.counters["height"] = image.height();
}

// state.range(0), range(1): the box in pixels; range(2), range(3): the photo (see ThePhoto).
void BM_ToolkitLoader(benchmark::State& state) {
  const std::string& path = ThePhoto(state).path();
  for (auto _ : state) {
    const PicturePtr picture = lumora::platform::qt::LoadPicture(
        {path, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    if (!picture) {
      state.SkipWithError("the toolkit's loader failed");
      return;
    }
    Report(state, picture);
  }
}

void BM_Component(benchmark::State& state) {
  const std::string& path = ThePhoto(state).path();
  ComponentLoader loader(LUMORA_COMPONENT_DIR);
  const std::unique_ptr<Component> component = loader.Create("GflAx.GflAx");
  if (!component) {
    state.SkipWithError("the component cannot be created");
    return;
  }
  component->SetDecodeBox(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const PicturePtr picture =
        lumora::present::LoadThroughComponent(*component, path, kStartingMode);
    if (!picture) {
      state.SkipWithError("the component failed");
      return;
    }
    Report(state, picture);
  }
}

void Boxes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"box_w", "box_h", "tag", "p3"});
  for (const auto& [tag, p3] : {std::pair{1, 0}, std::pair{6, 0}, std::pair{1, 1}}) {
    bench->Args({1050, 1050, tag, p3})->Args({1920, 1080, tag, p3})->Args({0, 0, tag, p3});
  }
  bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ToolkitLoader)->Apply(Boxes);
BENCHMARK(BM_Component)->Apply(Boxes);

}  // namespace

BENCHMARK_MAIN();
