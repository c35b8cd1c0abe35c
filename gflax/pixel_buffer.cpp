#include "gflax/pixel_buffer.h"

#include <glib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace gflax {
namespace {

// Square tiles keep both the rows read and the rows written in the cache while turning.
constexpr int kTile = 64;

std::uint32_t* Words(const PixelBuffer& pixels, int y) {
  return reinterpret_cast<std::uint32_t*>(pixels.row(y));
}

void Reverse(PixelBuffer& pixels) {
  std::uint32_t* first = Words(pixels, 0);
  std::reverse(first, first + std::size_t(pixels.width()) * pixels.height());
}

}  // namespace

void PixelBuffer::FreeAllocated(unsigned char* bytes) { g_free(bytes); }

void PixelBuffer::Unmap(unsigned char* bytes) {
  if (bytes == nullptr) return;
  // The mapping's length waits in its first bytes, before the pixels.
  unsigned char* start = bytes - kMappedAt;
  std::size_t length = 0;
  std::memcpy(&length, start, sizeof length);
  munmap(start, length);
}

PixelBuffer PixelBuffer::Allocate(int width, int height) {
  PixelBuffer buffer;
  if (width <= 0 || height <= 0) return buffer;
  buffer.m_bytes.reset(static_cast<unsigned char*>(g_try_malloc(std::size_t(width) * height * 4)));
  if (buffer.m_bytes) {
    buffer.m_width = width;
    buffer.m_height = height;
  }
  return buffer;
}

PixelBuffer PixelBuffer::Map(int fd, int width, int height, bool shared) {
  PixelBuffer buffer;
  if (width <= 0 || height <= 0) return buffer;
  const std::size_t length = kMappedAt + std::size_t(width) * height * 4;
  // Populated now, on the decoding thread, rather than a page at a time where it is first drawn.
  void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                     (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_POPULATE, fd, 0);
  if (start == MAP_FAILED) return buffer;
  std::memcpy(start, &length, sizeof length);
  buffer.m_bytes =
      std::unique_ptr<unsigned char, Freer>(static_cast<unsigned char*>(start) + kMappedAt, Unmap);
  buffer.m_width = width;
  buffer.m_height = height;
  return buffer;
}

PixelBuffer PixelBuffer::Adopt(unsigned char* bytes, int width, int height) {
  PixelBuffer buffer;
  buffer.m_bytes.reset(bytes);
  buffer.m_width = bytes != nullptr ? width : 0;
  buffer.m_height = bytes != nullptr ? height : 0;
  return buffer;
}

unsigned char* PixelBuffer::Release() {
  m_width = 0;
  m_height = 0;
  return m_bytes.release();
}

PixelBuffer Turned(PixelBuffer pixels, int degrees) {
  if (degrees == 180) {
    Reverse(pixels);  // a half turn is the pixel sequence read backwards
    return pixels;
  }
  if (degrees != 90 && degrees != 270) return pixels;
  const int w = pixels.width(), h = pixels.height();
  PixelBuffer out = PixelBuffer::Allocate(h, w);
  if (!out) return out;
  // Counter-clockwise by 90, (x, y) goes to (y, w - 1 - x); by 270, to (h - 1 - y, x). Each
  // output row is written front to back while the tile's input rows stay in the cache.
  for (int ty = 0; ty < h; ty += kTile) {
    const int y_end = std::min(h, ty + kTile);
    for (int tx = 0; tx < w; tx += kTile) {
      const int x_end = std::min(w, tx + kTile);
      for (int x = tx; x < x_end; ++x) {
        if (degrees == 90) {
          std::uint32_t* to = Words(out, w - 1 - x);
          for (int y = ty; y < y_end; ++y) to[y] = Words(pixels, y)[x];
        } else {
          std::uint32_t* to = Words(out, x);
          for (int y = ty; y < y_end; ++y) to[h - 1 - y] = Words(pixels, y)[x];
        }
      }
    }
  }
  return out;
}

void ToNativeWords(PixelBuffer& pixels, bool has_alpha) {
  for (int y = 0; y < pixels.height(); ++y) {
    unsigned char* p = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x, p += 4) {
      std::uint32_t r = p[0], g = p[1], b = p[2], a = has_alpha ? p[3] : 255;
      if (has_alpha && a != 255) {
        // Rounded c * a / 255.
        const auto times = [a](std::uint32_t c) {
          const std::uint32_t t = c * a + 128;
          return (t + (t >> 8)) >> 8;
        };
        r = times(r);
        g = times(g);
        b = times(b);
      }
      const std::uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
      std::memcpy(p, &word, sizeof word);
    }
  }
}

}  // namespace gflax
