#include "gflax/row_resampler.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace gflax {
namespace {

constexpr int kRgba = 4;  // bytes of the pixels written
// Loops run over blocks of this many values, inner loops of a fixed count that compilers turn
// into SIMD code even at -O2; the few values left over follow one by one.
constexpr std::size_t kBlock = 16;

// The loops over whole rows carry no coverage probes in a fuzzing build: they hold no branch worth
// learning from, and a probe a value would make a large picture take the fuzzer's whole time.
#if defined(__clang__)
#define GFLAX_ARITHMETIC __attribute__((no_sanitize("coverage")))
#else
#define GFLAX_ARITHMETIC
#endif

// A pixel's four channels as one of GCC's and clang's vector types, the size of an SIMD register.
using Pixel = float __attribute__((vector_size(16)));

// The loops over whole rows, on restrict parameters so that compilers know the rows apart.

// sums[i] += weight * bytes[i].
GFLAX_ARITHMETIC void AddRow(float* __restrict sums, const unsigned char* __restrict bytes,
                             std::size_t n, float weight) {
  const std::size_t blocks = n - n % kBlock;
  for (std::size_t i = 0; i < blocks; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) sums[i + j] += weight * float(bytes[i + j]);
  }
  for (std::size_t i = blocks; i < n; ++i) sums[i] += weight * float(bytes[i]);
}

// sums[i] += weight * bytes[i] and next[i] = rest * bytes[i].
GFLAX_ARITHMETIC void SplitRow(float* __restrict sums, float* __restrict next,
                               const unsigned char* __restrict bytes, std::size_t n, float weight,
                               float rest) {
  const std::size_t blocks = n - n % kBlock;
  for (std::size_t i = 0; i < blocks; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      sums[i + j] += weight * float(bytes[i + j]);
      next[i + j] = rest * float(bytes[i + j]);
    }
  }
  for (std::size_t i = blocks; i < n; ++i) {
    sums[i] += weight * float(bytes[i]);
    next[i] = rest * float(bytes[i]);
  }
}

// mixed gets width pixels, each the sum of the taps pixels of sums from its first on, weighted.
// Taps, when not 0, is the count known in advance, which lets the loop be unrolled.
template <int kChannels, int kTaps>
GFLAX_ARITHMETIC void MixRow(float* __restrict mixed, const float* __restrict sums,
                             const int* __restrict first, const float* __restrict weights,
                             int width, int taps) {
  if (kTaps != 0) taps = kTaps;
  for (int x = 0; x < width; ++x, mixed += kChannels, weights += taps) {
    const float* from = sums + static_cast<std::size_t>(first[x]) * kChannels;
    if constexpr (kChannels == 1) {
      float sum = 0.0f;
      for (int k = 0; k < taps; ++k) sum += weights[k] * from[k];
      *mixed = sum;
    } else {
      // Three channels are summed four at a time too: the fourth lands on the next pixel's first,
      // written after it, or on the float of room past the row.
      Pixel sum = {};
      for (int k = 0; k < taps; ++k, from += kChannels) {
        Pixel value;
        std::memcpy(&value, from, sizeof value);
        sum += weights[k] * value;
      }
      std::memcpy(mixed, &sum, sizeof sum);
    }
  }
}

template <int kChannels>
auto MixFor(int taps) {
  // Shrunk by less than half, as the DCT reduction leaves pictures, an output pixel has 2 or 3.
  return taps == 2 ? MixRow<kChannels, 2> : taps == 3 ? MixRow<kChannels, 3> : MixRow<kChannels, 0>;
}

// To the nearest whole number: the sums of a colour that is the same throughout land within a
// hair of it.
unsigned char Rounded(float value) {
  value += 0.5f;
  return static_cast<unsigned char>(static_cast<int>(value < 255.0f ? value : 255.0f));
}

GFLAX_ARITHMETIC void RoundRow(unsigned char* __restrict bytes, const float* __restrict sums,
                               std::size_t n) {
  const std::size_t blocks = n - n % kBlock;
  for (std::size_t i = 0; i < blocks; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) bytes[i + j] = Rounded(sums[i + j]);
  }
  for (std::size_t i = blocks; i < n; ++i) bytes[i] = Rounded(sums[i]);
}

// Three channels a pixel rounded into four, the fourth opaque.
GFLAX_ARITHMETIC void RoundRgbRow(unsigned char* __restrict rgba, const float* __restrict sums,
                                  int width) {
  for (int x = 0; x < width; ++x, rgba += 4, sums += 3) {
    rgba[0] = Rounded(sums[0]);
    rgba[1] = Rounded(sums[1]);
    rgba[2] = Rounded(sums[2]);
    rgba[3] = 255;
  }
}

// RGB widened to RGBA, opaque.
void Widen(const unsigned char* __restrict rgb, unsigned char* __restrict rgba, int width) {
  for (int x = 0; x < width; ++x, rgb += 3, rgba += 4) {
    rgba[0] = rgb[0];
    rgba[1] = rgb[1];
    rgba[2] = rgb[2];
    rgba[3] = 255;
  }
}

}  // namespace

// Positions are counted in exact integer units: along a side shrunk from n to m pixels, an input
// pixel is m units long and an output pixel n, so every boundary and overlap is a whole number
// and every output pixel's weights add up to one.
// A float of room past each row of sums, for the three channels summed four at a time.
RowResampler::RowResampler(int in_width, int in_height, int out_width, int out_height, int channels)
    : m_in_height(in_height),
      m_out_width(out_width),
      m_out_height(out_height),
      m_channels(channels),
      m_in_values(static_cast<std::size_t>(in_width) * channels),
      m_first(static_cast<std::size_t>(out_width)),
      m_current(m_in_values + 1, 0.0f),
      m_next(m_in_values + 1, 0.0f),
      m_mixed(static_cast<std::size_t>(out_width) * channels + 1) {
  const long long in = in_width, out = out_width;
  // An output pixel covers in / out input pixels, and parts of one more at most.
  m_taps = static_cast<int>(std::min(in, (in + out - 1) / out + 1));
  m_mix = channels == 1 ? MixFor<1>(m_taps) : channels == 3 ? MixFor<3>(m_taps) : MixFor<4>(m_taps);
  m_weights.assign(static_cast<std::size_t>(out_width) * m_taps, 0.0f);
  for (long long x = 0; x < out; ++x) {
    const long long left = x * in, right = left + in;
    const long long first = left / out, last = (right - 1) / out;
    // Moved left at the right edge, so that all the taps are within the row.
    const long long start = std::min(first, in - m_taps);
    m_first[x] = static_cast<int>(start);
    float* weights = &m_weights[x * m_taps + (first - start)];
    for (long long i = first; i <= last; ++i) {
      const long long covered = std::min((i + 1) * out, right) - std::max(i * out, left);
      weights[i - first] = static_cast<float>(covered) / static_cast<float>(in);
    }
  }
}

std::size_t RowResampler::MemoryFor(int in_width, int channels) {
  // Three rows of sums, and per output pixel its first input pixel and at most in / out + 2
  // weights: no more than three weights an input pixel.
  const auto in = static_cast<std::size_t>(in_width);
  return 3 * (in * static_cast<std::size_t>(channels) + 1) * sizeof(float) +
         in * (3 * sizeof(float) + sizeof(int));
}

bool RowResampler::Push(const unsigned char* row, unsigned char* out) {
  if (m_emitted == m_out_height) return false;
  // This row spans [top, bottom); the output row in progress ends at edge.
  const long long top = static_cast<long long>(m_pushed) * m_out_height;
  const long long bottom = top + m_out_height;
  const long long edge = static_cast<long long>(m_emitted + 1) * m_in_height;
  // Above top only for the first row after StartAt, whose part above belongs to another band.
  const long long start = std::max(top, static_cast<long long>(m_emitted) * m_in_height);
  const float height = static_cast<float>(m_in_height);
  ++m_pushed;
  if (bottom < edge) {
    AddRow(m_current.data(), row, m_in_values,
           static_cast<float>(start > top ? bottom - start : m_out_height) / height);
    return false;
  }
  // The part above the edge finishes this output row; the rest starts the next.
  SplitRow(m_current.data(), m_next.data(), row, m_in_values,
           static_cast<float>(edge - start) / height, static_cast<float>(bottom - edge) / height);
  Emit(out);
  ++m_emitted;
  std::swap(m_current, m_next);
  return true;
}

void RowResampler::PushRest(const unsigned char* row,
                            const std::function<unsigned char*(int)>& out) {
  // The first output row to come out may hold rows taken before; from the second on, each is
  // made of this row alone, and they are all alike.
  const int first = m_emitted;
  while (m_pushed < m_in_height && m_emitted < m_out_height) {
    if (m_emitted >= first + 2) {
      const unsigned char* same = out(m_emitted - 1);
      for (int y = m_emitted; y < m_out_height; ++y) {
        std::memcpy(out(y), same, static_cast<std::size_t>(m_out_width) * OutBytes());
      }
      m_pushed = m_in_height;
      m_emitted = m_out_height;
      return;
    }
    // The rows that end above the output row's edge each add the row at the same weight, so they
    // are added as one; the row across the edge is pushed, and completes it.
    const long long edge = static_cast<long long>(m_emitted + 1) * m_in_height;
    const long long above = (edge + m_out_height - 1) / m_out_height - 1 - m_pushed;
    // (Not for a row that starts above the output row, as the first after StartAt may.)
    const bool inside = static_cast<long long>(m_pushed) * m_out_height >=
                        static_cast<long long>(m_emitted) * m_in_height;
    if (inside && above > 0) {
      AddRow(m_current.data(), row, m_in_values,
             static_cast<float>(above * m_out_height) / static_cast<float>(m_in_height));
      m_pushed += static_cast<int>(above);
    }
    Push(row, out(m_emitted));
  }
}

void RowResampler::StartAt(int out_row) {
  m_emitted = std::clamp(out_row, 0, m_out_height);
  m_pushed = FirstInputRow(m_emitted);
  std::fill(m_current.begin(), m_current.end(), 0.0f);
}

int RowResampler::FirstInputRow(int out_row) const {
  return static_cast<int>(static_cast<long long>(out_row) * m_in_height / m_out_height);
}

void RowResampler::Emit(unsigned char* out) {
  m_mix(m_mixed.data(), m_current.data(), m_first.data(), m_weights.data(), m_out_width, m_taps);
  if (m_channels == 3) {
    RoundRgbRow(out, m_mixed.data(), m_out_width);
  } else {
    RoundRow(out, m_mixed.data(), static_cast<std::size_t>(m_out_width) * m_channels);
  }
}

FittedRows::FittedRows(PixelBuffer& pixels, int width, int height, bool alpha, bool premultiplied,
                       int channels)
    : m_pixels(pixels),
      m_width(width),
      m_height(height),
      m_channels(channels),
      m_shrink(pixels.width() < width || pixels.height() < height),
      m_premultiply(m_shrink && alpha && !premultiplied),
      m_unpremultiply(alpha && (m_shrink || premultiplied)) {
  // RGBA rows kept at their size are written where they belong; the others on the way.
  if (m_shrink || channels != kRgba) m_row.resize(std::size_t(width) * channels);
  if (m_shrink) m_resampler.emplace(width, height, pixels.width(), pixels.height(), channels);
}

unsigned char* FittedRows::Row() {
  return m_row.empty() ? m_pixels.row(std::min(m_taken, m_pixels.height() - 1)) : m_row.data();
}

void FittedRows::Take(const unsigned char* row) {
  if (m_shrink) {
    if (m_resampler->Push(row, m_pixels.row(m_emitted))) ++m_emitted;
  } else if (m_channels != kRgba) {
    Widen(row, m_pixels.row(std::min(m_taken, m_pixels.height() - 1)), m_width);
  }
  ++m_taken;
}

void FittedRows::Push() {
  if (m_premultiply) Premultiply(m_row.data(), m_width);
  Take(Row());
}

void FittedRows::Push(const unsigned char* row) {
  if (m_premultiply || m_row.empty()) {
    std::memcpy(Row(), row, std::size_t(m_width) * m_channels);
    Push();
    return;
  }
  Take(row);
}

void FittedRows::PushRest() {
  if (m_taken >= m_height) return;
  if (!m_shrink) {
    if (!m_row.empty()) Widen(m_row.data(), m_pixels.row(m_taken), m_width);
    const unsigned char* row = m_pixels.row(m_taken);
    for (int y = m_taken + 1; y < m_height; ++y) {
      std::memcpy(m_pixels.row(y), row, std::size_t(m_width) * kRgba);
    }
  } else {
    if (m_premultiply) Premultiply(m_row.data(), m_width);
    m_resampler->PushRest(m_row.data(), [this](int y) { return m_pixels.row(y); });
    m_emitted = m_pixels.height();
  }
  m_taken = m_height;
}

void FittedRows::Finish() {
  if (m_unpremultiply) Unpremultiply(m_pixels);
}

void Premultiply(unsigned char* rgba, long long width) {
  for (long long x = 0; x < width; ++x, rgba += 4) {
    for (int c = 0; c < 3; ++c)
      rgba[c] = static_cast<unsigned char>((rgba[c] * rgba[3] + 127) / 255);
  }
}
void Unpremultiply(PixelBuffer& pixels) {
  for (int y = 0; y < pixels.height(); ++y) {
    unsigned char* rgba = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x, rgba += 4) {
      const unsigned alpha = rgba[3];
      for (int c = 0; c < 3; ++c) {
        rgba[c] =
            alpha == 0
                ? 0
                : static_cast<unsigned char>(std::min(255u, (rgba[c] * 255 + alpha / 2) / alpha));
      }
    }
  }
}

}  // namespace gflax
