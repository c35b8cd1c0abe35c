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

}  // namespace gflax
