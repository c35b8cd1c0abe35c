// Decoded pixels held by the component: four bytes a pixel, rows without padding.
#pragma once

#include <cstddef>
#include <memory>

#include "gflax/gflax.h"

namespace gflax {

// Allocated with g_try_malloc and freed with g_free, or mapped from the helper's memfd, so that
// the buffer can be handed over through the module's C interface as it is, with its freer.
class PixelBuffer {
 public:
  // Where the pixels start in a memfd of the helper's; the bytes before them are the mapping's.
  static constexpr std::size_t kMappedAt = 4096;

  PixelBuffer() = default;
  // An uninitialised width x height buffer; empty when the memory cannot be had.
  static PixelBuffer Allocate(int width, int height);
  // Takes over bytes allocated with g_malloc.
  static PixelBuffer Adopt(unsigned char* bytes, int width, int height);
  // The width x height pixels kMappedAt bytes into fd, mapped without a copy: shared, so that
  // what is written goes into fd, or privately, so that pages written (a half turn) become this
  // buffer's own. Empty when they cannot be mapped.
  static PixelBuffer Map(int fd, int width, int height, bool shared);

  explicit operator bool() const { return m_bytes != nullptr; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  std::size_t stride() const { return std::size_t(m_width) * 4; }
  unsigned char* row(int y) const { return m_bytes.get() + stride() * std::size_t(y); }
  unsigned char* data() const { return m_bytes.get(); }
  // Gives the bytes up to a caller that frees them with freer().
  unsigned char* Release();
  using Freer = void (*)(unsigned char* bytes);
  Freer freer() const { return m_bytes.get_deleter(); }

 private:
  static void FreeAllocated(unsigned char* bytes);
  static void Unmap(unsigned char* bytes);
  std::unique_ptr<unsigned char, Freer> m_bytes{nullptr, FreeAllocated};
  int m_width = 0;
  int m_height = 0;
};

// The buffer turned counter-clockwise by 90, 180 or 270 degrees; empty when no memory is left
// for the turned copy (180 turns in place and always succeeds).
PixelBuffer Turned(PixelBuffer pixels, int degrees);

// R, G, B, A bytes rewritten in place as 0xAARRGGBB words in the machine's byte order, the
// colour premultiplied by alpha when has_alpha.
void ToNativeWords(PixelBuffer& pixels, bool has_alpha);

}  // namespace gflax
