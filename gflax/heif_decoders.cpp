/*
 * Answers libheif on behalf of the component's decoders and decides where a finished picture goes.
 * A decoder passes its planes to HandOver, which either moves them into the KeptPlanes open on the
 * same thread and reports an error, or copies them into a new heif_image. Beside that path, two
 * process-wide atomics hold the number of decodes under way and the tile thread setting; they
 * guard no other data, so relaxed ordering is enough.
 */
#include "gflax/heif_decoders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace gflax {

heif_error DecoderOk() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

// The heif_error carries the pointer itself, not a copy of the text, so why must outlive the call;
// string literals do.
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

// Not owned: the constructor of KeptPlanes sets it and the destructor clears it, so both must run
// on the same thread.
thread_local KeptPlanes* t_keeper = nullptr;
std::atomic<int> g_under_way{0};
std::atomic<int> g_tile_threads{1};

}  // namespace

ThreadShare::ThreadShare(int budget) {
  // fetch_add returns the count before this decode, hence the + 1. The share is fixed here and not
  // revised later: with a budget of 8, the first decode gets 8, a second beside it 4, a third 2. A
  // budget smaller than the count divides to 0, which is raised to 1.
  const int under_way = g_under_way.fetch_add(1, std::memory_order_relaxed) + 1;
  m_threads = std::max(1, budget / under_way);
}

void UseTileThreads(int threads) {
  g_tile_threads.store(std::clamp(threads, 1, 32), std::memory_order_relaxed);
}

int ContextTileThreads() {
  const int threads = g_tile_threads.load(std::memory_order_relaxed);
  return threads > 1 ? threads : 0;
}

ThreadShare::~ThreadShare() { g_under_way.fetch_sub(1, std::memory_order_relaxed); }

KeptPlanes::KeptPlanes(int width, int height) : m_width(width), m_height(height) {
  t_keeper = this;
}

KeptPlanes::~KeptPlanes() { t_keeper = nullptr; }

// The exchange leaves m_planes empty, which a plain move of the optional would not, so a second
// call returns nothing.
std::optional<DecodedPlanes> KeptPlanes::Take() { return std::exchange(m_planes, std::nullopt); }

namespace {

heif_image* CopiedToHeifImage(const DecodedPlanes& planes) {
  heif_image* image = nullptr;
  if (planes.count < 1 || planes.planes[0].width <= 0 || planes.planes[0].height <= 0 ||
      heif_image_create(planes.planes[0].width, planes.planes[0].height, planes.space,
                        planes.chroma, &image)
              .code != heif_error_Ok) {
    return nullptr;
  }
  static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int index = 0; index < planes.count; ++index) {
    const DecodedPlanes::Plane& plane = planes.planes[index];
    if (plane.data == nullptr ||
        heif_image_add_plane(image, kChannels[index], plane.width, plane.height, planes.bits)
                .code != heif_error_Ok) {
      heif_image_release(image);
      return nullptr;
    }
    int to_stride = 0;
    std::uint8_t* to = heif_image_get_plane(image, kChannels[index], &to_stride);
    // In bytes: a 10-bit plane 4000 samples wide has rows of 8000. Source and target strides may
    // differ, so rows are copied singly and padding is left out.
    const std::size_t row = std::size_t(plane.width) * (planes.bits > 8 ? 2 : 1);
    for (int y = 0; y < plane.height; ++y) {
      std::memcpy(to + std::size_t(y) * to_stride, plane.data + std::ptrdiff_t(y) * plane.stride,
                  row);
    }
  }
  if (planes.colours) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (nclx != nullptr) {
      heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(planes.colours->primaries));
      heif_nclx_color_profile_set_transfer_characteristics(nclx,
                                                           std::uint16_t(planes.colours->transfer));
      heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(planes.colours->matrix));
      nclx->full_range_flag = planes.colours->full_range ? 1 : 0;
      heif_image_set_nclx_color_profile(image, nclx);
      heif_nclx_color_profile_free(nclx);
    }
  }
  return image;
}

}  // namespace

heif_error HandOver(DecodedPlanes planes, heif_image** out) {
  *out = nullptr;
  // The size test lets tiles pass through, and planes already kept are never overwritten.
  if (t_keeper != nullptr && !t_keeper->m_planes && planes.count > 0 &&
      planes.planes[0].width == t_keeper->m_width &&
      planes.planes[0].height == t_keeper->m_height) {
    // Moving owner along keeps the plane memory alive after the decoder returns.
    t_keeper->m_planes = std::move(planes);
    return DecoderFailed("planes kept for the caller");
  }
  *out = CopiedToHeifImage(planes);
  return *out != nullptr ? DecoderOk() : DecoderFailed("no picture decoded");
}

bool RegisterDecoder(const heif_decoder_plugin& plugin) {
  heif_init(nullptr);
  return heif_register_decoder_plugin(&plugin).code == heif_error_Ok;
}

}  // namespace gflax
