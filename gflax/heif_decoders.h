// What the component's own libheif decoders (HEVC on several threads, AV1 as one still frame)
// share: their answers to libheif and their registration.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace gflax {

// Above libheif's own decoders, so that libheif, and libvips through it, takes ours.
inline constexpr int kOwnDecoderPriority = 200;

heif_error DecoderOk();
heif_error DecoderFailed(const char* why);
// Both decode what they are given as well as they can, strict or not.
void DecoderStrictness(void* decoder, int strict);

// Hands libheif the decoder; true when libheif took it. Call once per decoder.
bool RegisterDecoder(const heif_decoder_plugin& plugin);

}  // namespace gflax
