// The C entry of the module: hands the program the component's table of members.
#include <climits>
#include <exception>
#include <string>

#include "gflax/decoder.h"
#include "gflax/gflax.h"
#include "gflax/vips_backend.h"

// What the program holds as its handle; the decoder is a member, so it lives exactly as long.
struct gflax_instance {
  gflax::Decoder decoder;
};

namespace {

using gflax::Status;

// No exception may cross into the program.
template <typename Call>
int Guarded(gflax_instance* self, Call call) {
  // Checked before the call, so that the lambdas can take the decoder by reference.
  if (self == nullptr) return static_cast<int>(Status::kBadArgument);
  try {
    return static_cast<int>(call(self->decoder));
  } catch (const std::bad_alloc&) {
    return static_cast<int>(Status::kOutOfMemory);
  } catch (...) {
    return static_cast<int>(Status::kInternal);
  }
}

gflax_instance* Create() {
  try {
    return new gflax_instance;
  } catch (...) {
    // There is no status to return here, so any failure to construct comes back as null.
    return nullptr;
  }
}

void Destroy(gflax_instance* self) { delete self; }

int LoadBitmap(gflax_instance* self, const char* path) {
  return Guarded(self, [&](gflax::Decoder& decoder) { return decoder.Load(path); });
}

// Returns the text's length, or a status negated, so the sign tells them apart. A null out with
// size 0 asks for the length alone.
int ExifGetById(gflax_instance* self, int tag_id, char* out, size_t out_size) {
  if (out == nullptr && out_size != 0) return -static_cast<int>(Status::kBadArgument);
  if (out_size != 0) out[0] = '\0';
  std::string text;
  const int status = Guarded(self, [&](gflax::Decoder& decoder) {
    const Status got = decoder.ExifText(tag_id, text);
    // A longer text would not fit the int returned and could pass for an error.
    if (got == Status::kOk && text.size() > static_cast<size_t>(INT_MAX)) return Status::kInternal;
    return got;
  });
  if (status != 0) return -status;
  // Never a cut-off value: one that does not fit leaves out empty.
  if (text.size() < out_size) {
    text.copy(out, text.size());
    out[text.size()] = '\0';
  }
  return static_cast<int>(text.size());
}

int Rotate(gflax_instance* self, int degrees) {
  return Guarded(self, [&](gflax::Decoder& decoder) { return decoder.Rotate(degrees); });
}

int GetPicture(gflax_instance* self, gflax_picture* out) {
  // Tested outside Guarded, which knows only about self; the lambda dereferences out.
  if (out == nullptr) return static_cast<int>(Status::kBadArgument);
  return Guarded(self, [&](gflax::Decoder& decoder) { return decoder.Picture(*out); });
}

void SetDecodeBox(gflax_instance* self, int box_width, int box_height) {
  // With no status to give back, a null instance is passed over quietly.
  if (self != nullptr) self->decoder.SetDecodeBox(box_width, box_height);
}

int SetPixelLayout(gflax_instance* self, int layout) {
  return Guarded(self, [&](gflax::Decoder& decoder) { return decoder.SetLayout(layout); });
}

void SetDecodeAhead(gflax_instance* self, int ahead) {
  if (self != nullptr) self->decoder.SetAhead(ahead != 0);
}

void SetCancelled(gflax_instance* self, int cancelled) {
  if (self != nullptr) self->decoder.SetCancelled(cancelled != 0);
}

// Filled by position, so the order must follow gflax_module's fields. SetCancelled and
// SetDecodeAhead share a signature, as do Rotate and SetPixelLayout: swapped, they would still
// compile and call the wrong member.
constexpr gflax_module kModule = {GFLAX_ABI_VERSION, GFLAX_PROG_ID,  Create,       Destroy,
                                  LoadBitmap,        ExifGetById,    Rotate,       GetPicture,
                                  SetDecodeBox,      SetPixelLayout, SetCancelled, SetDecodeAhead};

}  // namespace

// Unmangled and exported, so that it can be looked up by name; the table is static and is not the
// caller's to free.
extern "C" __attribute__((visibility("default"))) const gflax_module* gflax_module_entry(void) {
  return &kModule;
}
