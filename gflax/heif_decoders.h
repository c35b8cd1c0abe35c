// What the component's own libheif decoders (HEVC on several threads, AV1 as one still frame)
// share: their answers to libheif and their registration.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstddef>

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

// While one is open on a thread, our decoders hand the first picture they decode on that thread
// to it, planes as decoded, and tell libheif they failed: libheif then makes no converted copy of
// the whole picture, which the caller shrinks and converts itself. One at a time per thread.
class KeptPlanes {
 public:
  KeptPlanes();
  ~KeptPlanes();
  KeptPlanes(const KeptPlanes&) = delete;
  KeptPlanes& operator=(const KeptPlanes&) = delete;

  // The picture kept, the caller's to release; null when none was.
  heif_image* Take();

 private:
  friend bool KeepPlanes(heif_image* image);
  heif_image* m_image = nullptr;
};

// Called by a decoder with the picture it made: true when a KeptPlanes on this thread took it
// (the decoder then answers libheif with DecoderKept()).
bool KeepPlanes(heif_image* image);
heif_error DecoderKept();

}  // namespace gflax
