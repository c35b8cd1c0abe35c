// Decoding a 24-megapixel camera-sized JPEG through the GflAx.GflAx module, as the program does,
// against libjpeg-turbo alone on the same file at the same reduced scale; and a picture of the
// window's size through the module's libvips helper against the same decode in this process, which
// is the helper's round trip.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <vips/vips8>

// After the C library headers, which define the types it uses.
#include <jpeglib.h>

#include "bench/synthetic_photo.h"

#include "gflax/file_bytes.h"
#include "gflax/gflax.h"
#include "gflax/row_resampler.h"
#include "gflax/vips_backend.h"
#include "gflax/vips_runtime.h"

namespace {

const gflax_module* Module() {
  static const gflax_module* module = [] {
    void* handle = dlopen(GFLAX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<const gflax_module*>(nullptr);
    auto entry = reinterpret_cast<const gflax_module* (*)()>(dlsym(handle, "gflax_module_entry"));
    return entry != nullptr ? entry() : nullptr;
  }();
  return module;
}

// A 6000 x 4000 colour picture at quality 90 with smooth shading and grain, written once per run.
class Photo {
 public:
  Photo() {
    if (VIPS_INIT("gflax_bench") != 0) std::abort();
    m_path = (std::filesystem::temp_directory_path() /
              ("gflax-bench-" + std::to_string(getpid()) + ".jpg"))
                 .string();
    using vips::VImage;
    VImage picture = lumora::bench::SyntheticPhoto();
    picture.set("orientation", 6);
    // Chroma halved both ways, as phone cameras store it.
    picture.write_to_file((m_path + "[Q=90,subsample_mode=on]").c_str());
  }
  ~Photo() { std::filesystem::remove(m_path); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

const Photo& ThePhoto() {
  static const Photo photo;
  return photo;
}

// state.range(0): box width (0 for full size); range(1): box height; range(2): degrees to turn.
void BM_DecodeJpeg24Mp(benchmark::State& state) {
  const gflax_module* module = Module();
  if (module == nullptr) {
    state.SkipWithError("module not loaded");
    return;
  }
  const std::string& path = ThePhoto().path();
  gflax_instance* self = module->create();
  module->set_decode_box(self, int(state.range(0)), int(state.range(1)));
  const int degrees = int(state.range(2));
  for (auto _ : state) {
    gflax_picture picture{};
    if (module->load_bitmap(self, path.c_str()) != 0 ||
        (degrees != 0 && module->rotate(self, degrees) != 0) ||
        module->get_picture(self, &picture) != 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(picture.pixels[0]);
    state.counters["width"] = picture.width;
    state.counters["height"] = picture.height;
    picture.free_pixels(picture.pixels);
  }
  module->destroy(self);
}
BENCHMARK(BM_DecodeJpeg24Mp)
    ->ArgNames({"box_w", "box_h", "turn"})
    ->Args({0, 0, 0})
    ->Args({0, 0, 270})
    ->Args({1050, 1050, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 270})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same photo through libjpeg-turbo alone, from memory, rows read and dropped: the floor under
// the module's decode at one scale. state.range(0): the scale's denominator (4: a quarter each
// way, the scale a 1050 x 1050 box takes, where most of the time is the entropy decoding that
// one thread does front to back).
void BM_LibjpegAlone(benchmark::State& state) {
  auto file = gflax::PictureFile::Open(ThePhoto().path().c_str());
  const auto bytes = file ? file->ReadWhole() : std::nullopt;
  if (!bytes) {
    state.SkipWithError("the photo cannot be read");
    return;
  }
  for (auto _ : state) {
    jpeg_decompress_struct decompress{};
    jpeg_error_mgr errors{};
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, bytes->data.get(), static_cast<unsigned long>(bytes->size));
    jpeg_read_header(&decompress, TRUE);
    decompress.scale_num = 1;
    decompress.scale_denom = static_cast<unsigned>(state.range(0));
    jpeg_start_decompress(&decompress);
    std::string row(std::size_t(decompress.output_width) * decompress.output_components, '\0');
    JSAMPROW rows[] = {reinterpret_cast<JSAMPLE*>(row.data())};
    while (decompress.output_scanline < decompress.output_height)
      jpeg_read_scanlines(&decompress, rows, 1);
    benchmark::DoNotOptimize(row[0]);
    state.counters["width"] = decompress.output_width;
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
  }
}
BENCHMARK(BM_LibjpegAlone)
    ->ArgName("denom")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1050 x 1050 photo-like PNG (kind 0) or WebP (kind 1), the size of the window it is shown in.
std::string WindowSizedPicture(int kind) {
  static const std::array<std::string, 2> paths = [] {
    ThePhoto();  // libvips started
    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("gflax-bench-" + std::to_string(getpid()) + "-1050"))
                                 .string();
    const vips::VImage picture =
        vips::VImage::new_from_file(ThePhoto().path().c_str())
            .thumbnail_image(
                1050,
                vips::VImage::option()->set("height", 1050)->set("crop", VIPS_INTERESTING_CENTRE));
    picture.write_to_file((stem + ".png").c_str());
    picture.write_to_file((stem + ".webp[Q=90]").c_str());
    std::atexit([] {
      std::filesystem::remove(paths[0]);
      std::filesystem::remove(paths[1]);
    });
    return std::array<std::string, 2>{stem + ".png", stem + ".webp"};
  }();
  return paths[kind];
}

// state.range(0): 0 PNG, 1 WebP. Through the module: the PNG decoded by it in this process, the
// WebP by its helper.
void BM_Window1050ThroughModule(benchmark::State& state) {
  const gflax_module* module = Module();
  if (module == nullptr) {
    state.SkipWithError("module not loaded");
    return;
  }
  const std::string path = WindowSizedPicture(int(state.range(0)));
  gflax_instance* self = module->create();
  module->set_decode_box(self, 1050, 1050);
  module->set_pixel_layout(self, GFLAX_LAYOUT_NATIVE);
  for (auto _ : state) {
    gflax_picture picture{};
    if (module->load_bitmap(self, path.c_str()) != 0 || module->get_picture(self, &picture) != 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(picture.pixels[0]);
    picture.free_pixels(picture.pixels);
  }
  module->destroy(self);
}
BENCHMARK(BM_Window1050ThroughModule)
    ->ArgName("webp")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libvips' decode in this process: the file read whole, then what the helper runs on it.
void BM_Window1050InProcess(benchmark::State& state) {
  const std::string path = WindowSizedPicture(int(state.range(0)));
  if (!gflax::StartVips()) {
    state.SkipWithError("libvips does not start");
    return;
  }
  for (auto _ : state) {
    auto file = gflax::PictureFile::Open(path.c_str());
    const auto bytes = file ? file->ReadWhole() : std::nullopt;
    gflax::VipsPicture picture;
    if (!bytes || gflax::LoadWithVips(bytes->data.get(), bytes->size, 1050, 1050, true, picture) !=
                      gflax::Status::kOk) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(picture.pixels.data()[0]);
  }
}
BENCHMARK(BM_Window1050InProcess)
    ->ArgName("webp")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 4000 x 3000 24-bit bitmap of the photo, bottom-up as bitmaps are stored, written once.
std::string TwelveMegapixelBitmap() {
  static const std::string path = [] {
    ThePhoto();  // libvips started
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("gflax-bench-" + std::to_string(getpid()) + ".bmp"))
                                 .string();
    const vips::VImage picture = lumora::bench::SyntheticPhoto().resize(4000.0 / 6000.0);
    const int width = picture.width(), height = picture.height();
    size_t size = 0;
    auto* rgb =
        static_cast<unsigned char*>(picture.extract_band(0, vips::VImage::option()->set("n", 3))
                                        .cast(VIPS_FORMAT_UCHAR)
                                        .write_to_memory(&size));
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const auto le32 = [](uint32_t v) {
      return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string bmp = "BM" + le32(uint32_t(54 + stride * height)) + le32(0) + le32(54) + le32(40) +
                      le32(uint32_t(width)) + le32(uint32_t(height)) + le32(1 | 24 << 16) +
                      std::string(24, '\0');
    std::string row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
      const unsigned char* from = rgb + size_t(y) * width * 3;
      for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = char(from[x * 3 + 2]);
        row[size_t(x) * 3 + 1] = char(from[x * 3 + 1]);
        row[size_t(x) * 3 + 2] = char(from[x * 3]);
      }
      bmp += row;
    }
    g_free(rgb);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bmp.data(), 1, bmp.size(), out) != bmp.size()) std::abort();
    std::fclose(out);
    std::atexit([] { std::filesystem::remove(TwelveMegapixelBitmap()); });
    return path;
  }();
  return path;
}

// state.range(0): box side (0 for full size). Decoded by the component's own bitmap decoder,
// shrunk as the rows are read; libvips would hand it to ImageMagick at full size.
void BM_Bitmap12MpThroughModule(benchmark::State& state) {
  const gflax_module* module = Module();
  if (module == nullptr) {
    state.SkipWithError("module not loaded");
    return;
  }
  const std::string path = TwelveMegapixelBitmap();
  gflax_instance* self = module->create();
  module->set_decode_box(self, int(state.range(0)), int(state.range(0)));
  module->set_pixel_layout(self, GFLAX_LAYOUT_NATIVE);
  for (auto _ : state) {
    gflax_picture picture{};
    if (module->load_bitmap(self, path.c_str()) != 0 || module->get_picture(self, &picture) != 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(picture.pixels[0]);
    state.counters["width"] = picture.width;
    picture.free_pixels(picture.pixels);
  }
  module->destroy(self);
}
BENCHMARK(BM_Bitmap12MpThroughModule)
    ->ArgName("box")
    ->Arg(1050)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 12 MP picture's rows shrunk into the window's box, as every decoder of the component shrinks
// them: range(0) bytes a pixel, 1 (a plane), 3 (RGB) or 4 (RGBA).
void BM_ShrinkRows12Mp(benchmark::State& state) {
  constexpr int kWidth = 4032, kHeight = 3024, kOutWidth = 1050, kOutHeight = 788;
  const int channels = int(state.range(0));
  std::vector<unsigned char> row(std::size_t(kWidth) * channels);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 7 + i / 13);
  const int out_bytes = channels == 1 ? 1 : 4;
  std::vector<unsigned char> out(std::size_t(kOutWidth) * out_bytes * kOutHeight);
  for (auto _ : state) {
    gflax::RowResampler resampler(kWidth, kHeight, kOutWidth, kOutHeight, channels);
    int emitted = 0;
    for (int y = 0; y < kHeight; ++y) {
      if (resampler.Push(row.data(), &out[std::size_t(emitted) * kOutWidth * out_bytes])) ++emitted;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ShrinkRows12Mp)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
