// The libvips half linked into the module itself, with no helper: for fuzzing, where the
// decoders must run under the fuzzer's own instrumentation and report their faults.
#include <new>

#include "gflax/helper_decode.h"
#include "gflax/vips_backend.h"
#include "gflax/vips_runtime.h"

namespace gflax {
namespace {

class InProcess final : public VipsBackend {
 public:
  Status Load(PictureFile& file, int box_width, int box_height, bool native, bool ahead,
              VipsPicture& picture) override {
    picture = VipsPicture();
    if (!StartVips()) return Status::kUnknownFormat;
    ShareDecoderThreads(1, ahead);
    try {
      return DecodeOtherFile(file.fd(), file.size(), box_width, box_height, native, picture);
    } catch (const std::bad_alloc&) {
      return Status::kOutOfMemory;
    }
  }
  // A decode in the program's own process runs to its end.
  void SetCancelled(bool) override {}
};

}  // namespace

std::unique_ptr<VipsBackend> VipsBackend::Make() { return std::make_unique<InProcess>(); }

}  // namespace gflax
