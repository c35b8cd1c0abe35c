#include "gflax/vips_runtime.h"

#include <dlfcn.h>
#include <gmodule.h>
#include <vips/vips.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "gflax/av1_still.h"
#include "gflax/cores.h"
#include "gflax/heif_decoders.h"
#include "gflax/hevc_threads.h"
#include "gflax/jxl_decode.h"

namespace gflax {
namespace {

// The untrusted loaders the helper still uses: librsvg (in Rust) and libjxl.
constexpr const char* kAdmittedUntrusted[] = {"VipsForeignLoadSvg", "VipsForeignLoadJxl"};

// A 12 MP picture's decode is about as fast on four threads as on eight (HEVC) or on three as on
// four (AV1), and every thread of a helper counts against the machine the viewer shares.
constexpr int kMaxHevcThreads = 4;
constexpr int kMaxAv1Threads = 3;
// Counting the caller, which waits while libjxl's own threads work: a 12 MP JPEG XL takes 600 ms
// on one thread, 250 on three of libjxl's, 190 on four.
constexpr int kMaxJxlThreads = 4;
// A grid's tiles (a phone photo's dozens) decode side by side, four at a time as libheif would.
constexpr int kMaxTileThreads = 4;

// The modules of libvips the helper uses; the others (ImageMagick, poppler, OpenSlide) would
// only be blocked.
constexpr const char* kUsedModules[] = {"vips-heif.so", "vips-jxl.so"};

// The folder libvips was loaded from, ending in '/'; empty when it cannot be told.
std::string VipsLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&vips_init), &info) == 0 || info.dli_fname == nullptr)
    return {};
  const std::string path(info.dli_fname);
  const std::size_t slash = path.rfind('/');
  return path.front() == '/' && slash != std::string::npos ? path.substr(0, slash + 1)
                                                           : std::string();
}

// The modules the helper uses, loaded by name from libvips' own folder.
void LoadUsedModules(const std::string& library_folder) {
  if (library_folder.empty()) return;
  const std::string folder = library_folder + "vips-modules-" + std::to_string(vips_version(0)) +
                             "." + std::to_string(vips_version(1)) + "/";
  for (const char* name : kUsedModules) {
    // A libvips built with the loader inside has no such module: nothing to load then.
    if (GModule* module = g_module_open((folder + name).c_str(), G_MODULE_BIND_LAZY))
      g_module_make_resident(module);
  }
}

// The program keeps no log, so libvips' warnings about damaged files stay quiet.
void DropWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool StartOnce() {
  const std::string library_folder = VipsLibraryFolder();
  // libvips loads every module of its folder as it starts: ImageMagick with its delegates,
  // poppler with NSS, OpenSlide with SQLite, about 20 libraries mapped into every helper for
  // loaders it then blocks. It is sent to look under /dev/null, where no folder can be.
  setenv("VIPSHOME", "/dev/null", 1);
  if (VIPS_INIT("lumora") != 0) {
    vips_error_clear();
    return false;
  }
  LoadUsedModules(library_folder);
  // Every picture is decoded once and copied out; cached operations would only hold memory.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  // One picture at a time flows through a pipeline whose decoder runs on one thread: two
  // workers keep up with it, where one a core would each hold buffers of their own.
  vips_concurrency_set(2);
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropWarning, nullptr);
  // Only the loaders libvips trusts with hostile files, so nothing reaches ImageMagick, FITS,
  // MATLAB or the like; but for drawings and JPEG XL, whose libraries are memory-safe or
  // fuzzed and which run here only in the helper's filter, from memory, opening no file.
  vips_block_untrusted_set(TRUE);
  for (const char* admitted : kAdmittedUntrusted) vips_operation_block_set(admitted, FALSE);
  // The picture waited for decodes alone, so it may have every core.
  ShareDecoderThreads(1, false);
  return true;
}

}  // namespace

void ShareDecoderThreads(int decodes, bool ahead) {
  // Threads cost processor time to keep in step: a 12 MP HEIC takes a third more on four.
  const auto share = [&](int most) {
    return ahead ? 1 : std::max(1, std::min(UsableCores(), most) / std::max(decodes, 1));
  };
  UseThreadedHevc(share(kMaxHevcThreads));
  UseStillAv1(share(kMaxAv1Threads));
  UseJxlThreads(share(kMaxJxlThreads));
  UseTileThreads(share(kMaxTileThreads));
}

bool StartVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = StartOnce(); });
  return started;
}

}  // namespace gflax
