#include "gflax/vips_backend.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace gflax {
namespace {

// The folder of the file this code was loaded from, or empty when that is not an absolute path:
// the second half is never searched for anywhere else.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadedVipsBackend), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] != '/') {
    return {};
  }
  std::string path(info.dli_fname);
  return path.substr(0, path.rfind('/') + 1);
}

const VipsBackend* Load() {
  const std::string folder = OwnFolder();
  if (folder.empty()) return nullptr;
  // Never closed: libvips registers its types for the life of the process.
  void* handle = dlopen((folder + kVipsBackendFile).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  using Entry = const VipsBackend* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, "gflax_vips_backend"));
  const VipsBackend* backend = entry != nullptr ? entry() : nullptr;
  if (backend == nullptr || backend->version != kVipsBackendVersion || backend->load == nullptr) {
    return nullptr;
  }
  return backend;
}

}  // namespace

const VipsBackend* LoadedVipsBackend() {
  static std::once_flag once;
  static const VipsBackend* backend = nullptr;
  std::call_once(once, [] { backend = Load(); });
  return backend;
}

}  // namespace gflax
