// The component on arbitrary bytes, loaded and called through its C ABI the
// way the program does: the bytes go to a file, which the presentation's
// sequence of calls then decodes, turns and hands over. The component is
// built with its libvips half in-process, so that the helper's decoding code
// (libvips, and the component's own icon decoder) runs here, under the fuzzer,
// beside the module's own JPEG, PNG and bitmap decoders.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/component_loader.h"
#include "present/component_decode.h"

namespace {

struct Harness {
  std::unique_ptr<lumora::platform::Component> component;
  std::string path;
};

Harness& Instance() {
  static Harness* harness = [] {
    auto* h = new Harness;
    h->component =
        lumora::platform::qt::ComponentLoader(LUMORA_COMPONENT_DIR).Create("GflAx.GflAx");
    if (!h->component) {
      std::fprintf(stderr, "no component in %s\n", LUMORA_COMPONENT_DIR);
      std::abort();
    }
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/lumora-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    h->path = pattern;
    return h;
  }();
  return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Instance();
  const int fd = open(h.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }
  close(fd);
  // Every rotation mode, full size and a small box, waited for and ahead of need (a grid's tiles
  // on one thread), by the input's size.
  h.component->SetDecodeBox(size % 2 ? 24 : 0, size % 2 ? 24 : 0);
  h.component->SetDecodeAhead(size % 5 == 0);
  const auto picture =
      lumora::present::LoadThroughComponent(*h.component, h.path, static_cast<int32_t>(size % 3));
  if (picture && (picture->NaturalWidth() <= 0 || picture->NaturalHeight() <= 0)) __builtin_trap();
  // And a turn whatever the orientation says.
  if (h.component->Rotate(90 * static_cast<int>(1 + size % 3))) h.component->GetPicture();
  return 0;
}
