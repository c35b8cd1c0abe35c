// The decoding module opened the way the program opens it, and small owners around its C calls.
#pragma once

#include <array>
#include <string>

#include "gflax/gflax.h"

namespace gflax_test {

// The module's table, from the module loaded once by its build path; null when it fails.
const gflax_module* Module();

// Pixels handed over by get_picture, freed with the module's own function.
class Picture {
 public:
  Picture() = default;
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  gflax_picture* out() { return &m_picture; }
  const gflax_picture& operator*() const { return m_picture; }
  const gflax_picture* operator->() const { return &m_picture; }
  // The bytes of one pixel, as the layout has them.
  const unsigned char* at(int x, int y) const;
  // R, G, B, A of one pixel, whichever the layout it came in.
  std::array<unsigned char, 4> Rgba(int x, int y) const;

 private:
  friend class Component;
  gflax_picture m_picture{};
  int m_layout = GFLAX_LAYOUT_RGBA;
};

// One component instance.
class Component {
 public:
  Component();
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  bool valid() const { return m_self != nullptr; }
  gflax_instance* self() const { return m_self; }
  int Load(const std::string& path) { return m_module->load_bitmap(m_self, path.c_str()); }
  int Rotate(int degrees) { return m_module->rotate(m_self, degrees); }
  int Take(Picture& picture) {
    picture.m_layout = m_layout;
    return m_module->get_picture(m_self, picture.out());
  }
  void Box(int width, int height) { m_module->set_decode_box(m_self, width, height); }
  void Cancel(bool on) { m_module->set_cancelled(m_self, on ? 1 : 0); }
  void Ahead(bool on) { m_module->set_decode_ahead(m_self, on ? 1 : 0); }
  int Layout(int layout);
  // exif_get_by_id into size bytes: 0 when the whole text came (into text), else the call's
  // result, minus a status code or the length needed.
  int Exif(int tag, std::string& text, size_t size = 64);

 private:
  const gflax_module* m_module;
  gflax_instance* m_self = nullptr;
  int m_layout = GFLAX_LAYOUT_RGBA;
};

}  // namespace gflax_test
