#include "gflax/icc_srgb.h"

#include <lcms2.h>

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

cmsUInt32Number Layout(bool native_words) {
  if (!native_words) return TYPE_RGBA_8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return TYPE_BGRA_8;
#else
  return TYPE_ARGB_8;
#endif
}

}  // namespace

bool ProfileToSrgb(const std::string& profile, bool native_words, PixelBuffer& pixels) {
  if (profile.empty() || !pixels) return false;
  const Profile in(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (in.get() == nullptr || cmsGetColorSpace(in.get()) != cmsSigRgbData) return false;
  const Profile srgb(cmsCreate_sRGBProfile());
  if (srgb.get() == nullptr) return false;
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
