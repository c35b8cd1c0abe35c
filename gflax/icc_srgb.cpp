#include "gflax/icc_srgb.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "gflax/cores.h"

namespace gflax {
namespace {

class Profile {
 public:
  explicit Profile(cmsHPROFILE handle) : m_handle(handle) {}
  ~Profile() {
    if (m_handle != nullptr) cmsCloseProfile(m_handle);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE get() const { return m_handle; }

 private:
  cmsHPROFILE m_handle;
};

// Where R, G and B sit among a pixel's four bytes.
struct Offsets {
  int r, g, b;
};

Offsets ByteOffsets(bool native_words) {
  if (!native_words) return {0, 1, 2};
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return {2, 1, 0};
#else
  return {1, 2, 3};
#endif
}

cmsUInt32Number Layout(bool native_words) {
  if (!native_words) return TYPE_RGBA_8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return TYPE_BGRA_8;
#else
  return TYPE_ARGB_8;
#endif
}

using Matrix = std::array<std::array<double, 3>, 3>;

// The RGB to XYZ (D50) matrix of a matrix/shaper profile, from its colorants.
std::optional<Matrix> Colorants(cmsHPROFILE profile) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                   cmsSigBlueColorantTag};
  Matrix m{};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (xyz == nullptr) return std::nullopt;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return m;
}

std::optional<Matrix> Inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::abs(det) < 1e-9) return std::nullopt;
  Matrix inv{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
  return inv;
}

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix p{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) p[r][c] += a[r][k] * b[k][c];
  return p;
}

constexpr int kEncodeSteps = 16384;

double SrgbEncoded(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Matrix/shaper profiles, nearly every camera's and editor's, go through tables and one matrix:
// several times quicker than a general transform, and the same within a level.
bool MatrixShaperToSrgb(cmsHPROFILE in, cmsHPROFILE srgb, bool native_words, PixelBuffer& pixels) {
  if (!cmsIsMatrixShaper(in)) return false;
  const std::optional<Matrix> from = Colorants(in), to = Colorants(srgb);
  if (!from || !to) return false;
  const std::optional<Matrix> to_inverse = Inverse(*to);
  if (!to_inverse) return false;
  const Matrix m = Product(*to_inverse, *from);
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  std::array<std::array<float, 256>, 3> linear{};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(in, curves[c]));
    if (curve == nullptr) return false;
    for (int v = 0; v < 256; ++v) linear[c][v] = cmsEvalToneCurveFloat(curve, v / 255.0f);
  }
  std::vector<std::uint8_t> encode(kEncodeSteps + 1);
  for (int i = 0; i <= kEncodeSteps; ++i) {
    encode[i] = static_cast<std::uint8_t>(std::lround(SrgbEncoded(double(i) / kEncodeSteps) * 255));
  }
  float f[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) f[r][c] = static_cast<float>(m[r][c] * kEncodeSteps);
  const Offsets at = ByteOffsets(native_words);
  const std::uint8_t* const to_srgb = encode.data();
  const auto rows = [&](int from, int to) {
    const float top = kEncodeSteps;
    const auto encoded = [&](float v) { return to_srgb[int(std::min(std::max(v, 0.0f), top))]; };
    for (int y = from; y < to; ++y) {
      unsigned char* p = pixels.row(y);
      for (int x = 0; x < pixels.width(); ++x, p += 4) {
        const float r = linear[0][p[at.r]], g = linear[1][p[at.g]], b = linear[2][p[at.b]];
        // All three are read before any is written: the bytes may alias the tables.
        const std::uint8_t r2 = encoded(f[0][0] * r + f[0][1] * g + f[0][2] * b + 0.5f);
        const std::uint8_t g2 = encoded(f[1][0] * r + f[1][1] * g + f[1][2] * b + 0.5f);
        const std::uint8_t b2 = encoded(f[2][0] * r + f[2][1] * g + f[2][2] * b + 0.5f);
        p[at.r] = r2;
        p[at.g] = g2;
        p[at.b] = b2;
      }
    }
  };
  // Rows in bands side by side for a picture larger than the window: a window's worth (a
  // megapixel) takes a few milliseconds on one thread, less than starting threads would save,
  // and each would count against the threads the program keeps to.
  constexpr long long kPixelsPerBand = 1 << 20;
  const long long area = static_cast<long long>(pixels.width()) * pixels.height();
  const int bands =
      static_cast<int>(std::clamp<long long>(area / kPixelsPerBand, 1, std::min(UsableCores(), 4)));
  const int height = pixels.height(), band = (height + bands - 1) / bands;
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(bands));
  try {
    for (int from = band; from < height; from += band) {
      helpers.emplace_back(rows, from, std::min(height, from + band));
    }
  } catch (const std::system_error&) {
    // No thread to be had: the bands not handed out are done here below.
  }
  const int handed_out = static_cast<int>(helpers.size());
  rows(0, std::min(height, band));
  rows(std::min(height, band * (handed_out + 1)), height);
  for (std::thread& helper : helpers) helper.join();
  return true;
}

}  // namespace

bool ProfileToSrgb(const std::string& profile, bool native_words, PixelBuffer& pixels) {
  if (profile.empty() || !pixels) return false;
  const Profile in(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (in.get() == nullptr || cmsGetColorSpace(in.get()) != cmsSigRgbData) return false;
  const Profile srgb(cmsCreate_sRGBProfile());
  if (srgb.get() == nullptr) return false;
  if (MatrixShaperToSrgb(in.get(), srgb.get(), native_words, pixels)) return true;
  const cmsUInt32Number layout = Layout(native_words);
  // The fourth byte is not a colour: without COPY_ALPHA it stays as it is, converted in place.
  cmsHTRANSFORM transform = cmsCreateTransform(in.get(), layout, srgb.get(), layout,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (transform == nullptr) return false;
  const auto stride = static_cast<cmsUInt32Number>(pixels.stride());
  cmsDoTransformLineStride(transform, pixels.data(), pixels.data(),
                           static_cast<cmsUInt32Number>(pixels.width()),
                           static_cast<cmsUInt32Number>(pixels.height()), stride, stride, 0, 0);
  cmsDeleteTransform(transform);
  return true;
}

}  // namespace gflax
