// One decoding thread's view of decoding: a request in, a picture out,
// through the toolkit's loader or the decoding component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/decoding.h"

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
  bool operator==(const PictureRequest&) const = default;
};

struct Decoded {
  // Null when the picture cannot be decoded.
  platform::PicturePtr picture;
  // The decode gave up on a cancel: it says nothing about the file.
  bool gaveUp = false;
};

// Used by one thread at a time; SetCancelled from any thread.
class Decoder {
 public:
  // component may be null when the decoding component is not available;
  // the decoder borrows it, or owns it when given one of its own.
  Decoder(platform::Decoding& decoding, platform::Component* component)
      : m_decoding(decoding), m_component(component) {}
  Decoder(platform::Decoding& decoding, std::unique_ptr<platform::Component> component)
      : m_decoding(decoding), m_owned(std::move(component)), m_component(m_owned.get()) {}

  // ahead: nobody waits for the picture yet (a prefetch), so the component
  // spends the least processor time on it rather than making it soonest.
  Decoded Decode(const PictureRequest& request, bool ahead = false);
  // The component's decodes only: the toolkit's loader always finishes.
  bool CanCancel(const PictureRequest& request) const {
    return request.viaComponent && m_component != nullptr;
  }
  // While on, a decode under way that CanCancel gives up soon.
  void SetCancelled(bool on) {
    if (m_component) m_component->SetCancelled(on);
  }

 private:
  platform::Decoding& m_decoding;
  std::unique_ptr<platform::Component> m_owned;
  platform::Component* m_component;
};

}  // namespace lumora::present
