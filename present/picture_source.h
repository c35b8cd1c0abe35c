// Every picture the presentation shows is decoded through this interface, so
// that what stands behind it (a direct decode, a cache, a prefetch) can change
// without touching the presentation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit.h"

namespace lumora::present {

struct PictureRequest {
  std::string path;
  // Through the decoding component (which then turns by EXIF orientation)
  // rather than the toolkit's loader.
  bool viaComponent = false;
  int32_t rotationMode = 0;
  // Largest size, in pixels, the picture can be shown at; see DecodeRequest.
  int boxWidth = 0;
  int boxHeight = 0;
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The decoded picture, or null when it cannot be decoded.
  virtual platform::PicturePtr Fetch(const PictureRequest& request) = 0;
};

// Decodes each request as it comes, on the calling thread.
class DirectSource final : public PictureSource {
 public:
  // component may be null when the decoding component is not available.
  DirectSource(platform::Toolkit& toolkit, platform::Component* component)
      : m_toolkit(toolkit), m_component(component) {}
  platform::PicturePtr Fetch(const PictureRequest& request) override;

 private:
  platform::Toolkit& m_toolkit;
  platform::Component* m_component;
};

}  // namespace lumora::present
