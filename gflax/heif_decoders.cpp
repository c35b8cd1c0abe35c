#include "gflax/heif_decoders.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace gflax {

heif_error DecoderOk() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

heif_error DecoderFailed(const char* why) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why};
}

namespace {

// Both decode what they are given as well as they can, strict or not.
void IgnoreStrictness(void*, int) {}

}  // namespace

heif_decoder_plugin OwnDecoder(const char* id, const char* (*name)(),
                               int (*supports)(heif_compression_format), heif_error (*make)(void**),
                               void (*free)(void*),
                               heif_error (*push)(void*, const void*, std::size_t),
                               heif_error (*decode)(void*, heif_image**)) {
  return {.plugin_api_version = 3,
          .get_plugin_name = name,
          .init_plugin = nullptr,
          .deinit_plugin = nullptr,
          .does_support_format = supports,
          .new_decoder = make,
          .free_decoder = free,
          .push_data = push,
          .decode_image = decode,
          .set_strict_decoding = IgnoreStrictness,
          .id_name = id};
}

namespace {

thread_local KeptPlanes* t_keeper = nullptr;
std::atomic<int> g_under_way{0};

}  // namespace

ThreadShare::ThreadShare(int budget) {
  const int under_way = g_under_way.fetch_add(1, std::memory_order_relaxed) + 1;
  m_threads = std::max(1, budget / under_way);
}

ThreadShare::~ThreadShare() { g_under_way.fetch_sub(1, std::memory_order_relaxed); }

KeptPlanes::KeptPlanes() { t_keeper = this; }

KeptPlanes::~KeptPlanes() {
  t_keeper = nullptr;
  if (m_image != nullptr) heif_image_release(m_image);
}

heif_image* KeptPlanes::Take() { return std::exchange(m_image, nullptr); }

bool KeepPlanes(heif_image* image) {
  if (t_keeper == nullptr || t_keeper->m_image != nullptr) return false;
  t_keeper->m_image = image;
  return true;
}

heif_error DecoderKept() { return DecoderFailed("planes kept for the caller"); }

bool RegisterDecoder(const heif_decoder_plugin& plugin) {
  heif_init(nullptr);
  return heif_register_decoder_plugin(&plugin).code == heif_error_Ok;
}

}  // namespace gflax
