// What the component's own libheif decoders (HEVC on several threads, AV1 as one still frame)
// share: their answers to libheif and their registration.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace gflax {

// Above libheif's own decoders, so that libheif, and libvips through it, takes ours.
inline constexpr int kOwnDecoderPriority = 200;

heif_error DecoderOk();
heif_error DecoderFailed(const char* why);
// libheif's table for one of ours: no set-up of its own, and strictness ignored.
heif_decoder_plugin OwnDecoder(const char* id, const char* (*name)(),
                               int (*supports)(heif_compression_format), heif_error (*make)(void**),
                               void (*free)(void*),
                               heif_error (*push)(void*, const void*, std::size_t),
                               heif_error (*decode)(void*, heif_image**));

// Hands libheif the decoder; true when libheif took it. Call once per decoder.
bool RegisterDecoder(const heif_decoder_plugin& plugin);

// One decode under way, given an equal share of a budget of threads with the others under way at
// the same time in this process: libheif decodes a grid's tiles (a phone photo's dozens) several
// at once, each through a decoder of its own.
class ThreadShare {
 public:
  explicit ThreadShare(int budget);
  ~ThreadShare();
  ThreadShare(const ThreadShare&) = delete;
  ThreadShare& operator=(const ThreadShare&) = delete;

  int threads() const { return m_threads; }

 private:
  int m_threads;
};

// How many of a grid's tiles libheif decodes at once from now on, each on a thread of its own;
// at 1, one after the other on the caller's thread, so that a picture decoded ahead of need
// takes one core however many tiles it has.
void UseTileThreads(int threads);
// The count for libheif's context: 0 asks for no threads of its own.
int ContextTileThreads();

// A picture's planes as its decoder made them, Y (or grey) then Cb and Cr, held by owner.
struct DecodedPlanes {
  struct Plane {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
  };
  // How the stream itself says Y, Cb and Cr make R, G and B (ISO/IEC 23091-2 codes).
  struct Colours {
    int primaries = 2, transfer = 2, matrix = 2;
    bool full_range = false;
  };
  heif_colorspace space = heif_colorspace_undefined;
  heif_chroma chroma = heif_chroma_undefined;
  int bits = 8;  // of every plane; above 8, samples are 16-bit words
  int count = 0;
  Plane planes[3];
  std::optional<Colours> colours;
  std::shared_ptr<const void> owner;
};

// While one is open on a thread, our decoders hand the first picture of the given size they
// decode on that thread to it, planes as decoded and uncopied, and tell libheif they failed:
// libheif then makes no converted copy of the whole picture, which the caller shrinks and
// converts itself. A grid's tiles, of another size, go to libheif as ever. One at a time per
// thread.
class KeptPlanes {
 public:
  KeptPlanes(int width, int height);
  ~KeptPlanes();
  KeptPlanes(const KeptPlanes&) = delete;
  KeptPlanes& operator=(const KeptPlanes&) = delete;

  // The picture kept, if one was.
  std::optional<DecodedPlanes> Take();

 private:
  friend heif_error HandOver(DecodedPlanes planes, heif_image** out);
  int m_width, m_height;
  std::optional<DecodedPlanes> m_planes;
};

// A decoder's picture handed to libheif: to the KeptPlanes waiting on this thread as they are
// (libheif is told the decoder failed), or else copied into an image of libheif's, which owns its
// memory, with the stream's colours as its profile.
heif_error HandOver(DecodedPlanes planes, heif_image** out);

}  // namespace gflax
