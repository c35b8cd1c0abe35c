/*
 * Opens the decoding module with dlopen once per process and sends the wrappers' calls through the
 * table its entry function returns. A Component owns one instance, created and destroyed through
 * that table. A Picture owns the pixels that Take fills in and gives them back through the free
 * function stored beside them.
 */
#include "tests/gflax/component.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace gflax_test {

const gflax_module* Module() {
  static const gflax_module* module = [] {
    void* handle = dlopen(GFLAX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<const gflax_module*>(nullptr);
    using Entry = const gflax_module* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "gflax_module_entry"));
    return entry != nullptr ? entry() : nullptr;
  }();
  return module;
}

Picture::~Picture() {
  if (m_picture.pixels != nullptr) m_picture.free_pixels(m_picture.pixels);
}

const unsigned char* Picture::at(int x, int y) const {
  return m_picture.pixels + static_cast<size_t>(y) * m_picture.stride + static_cast<size_t>(x) * 4;
}

std::array<unsigned char, 4> Picture::Rgba(int x, int y) const {
  const unsigned char* pixel = at(x, y);
  if (m_layout == GFLAX_LAYOUT_RGBA) return {pixel[0], pixel[1], pixel[2], pixel[3]};
  // Any other layout is read as a 32-bit word in the machine's own byte order: 0xFF102030 gives
  // 0x10, 0x20, 0x30 and alpha 0xFF.
  std::uint32_t word = 0;
  std::memcpy(&word, pixel, sizeof word);
  return {static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 8),
          static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 24)};
}

int Component::Layout(int layout) {
  const int status = m_module->set_pixel_layout(m_self, layout);
  if (status == 0) m_layout = layout;
  return status;
}

Component::Component() : m_module(Module()) {
  if (m_module != nullptr) m_self = m_module->create();
}

Component::~Component() {
  if (m_self != nullptr) m_module->destroy(m_self);
}

int Component::Exif(int tag, std::string& text, size_t size) {
  // One byte longer than the call is told, so the final zero stays and ends the text even when the
  // call writes no terminator.
  std::vector<char> buffer(size + 1, 'x');
  buffer.back() = '\0';
  const int result = m_module->exif_get_by_id(m_self, tag, buffer.data(), size);
  text = buffer.data();
  return result >= 0 && static_cast<size_t>(result) < size ? 0 : result;
}

}  // namespace gflax_test
