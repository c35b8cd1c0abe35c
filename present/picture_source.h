// Every picture the presentation shows is decoded through this interface, so
// that what stands behind it (a direct decode, a cache, a prefetch) can change
// without touching the presentation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  bool operator==(const PictureRequest&) const = default;
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The decoded picture, or null when it cannot be decoded.
  virtual platform::PicturePtr Fetch(const PictureRequest& request) = 0;
  // Without waiting for another thread: the picture as Fetch gives it when it
  // is ready, or nullopt while it is being decoded elsewhere, in which case
  // Toolkit::Wake follows once it is done. This one always waits.
  virtual std::optional<platform::PicturePtr> TryFetch(const PictureRequest& request) {
    return Fetch(request);
  }
  // Decodes these ahead of need, in the order given, in place of the ones
  // asked for before. This one keeps nothing and ignores the call.
  virtual void Prefetch(std::vector<PictureRequest> requests) { (void)requests; }
  // Whether SetCancelled makes a Fetch of this request give up early.
  virtual bool CanCancel(const PictureRequest& request) const {
    (void)request;
    return false;
  }
  // From another thread: while on, a Fetch under way that CanCancel gives up
  // early and answers null. This one cannot and ignores the call.
  virtual void SetCancelled(bool on) { (void)on; }
};

// Decodes each request as it comes, on the calling thread.
class DirectSource final : public PictureSource {
 public:
  // component may be null when the decoding component is not available.
  DirectSource(platform::Toolkit& toolkit, platform::Component* component)
      : m_toolkit(toolkit), m_component(component) {}
  // The same with a component instance of its own, for another thread.
  DirectSource(platform::Toolkit& toolkit, std::unique_ptr<platform::Component> component)
      : m_toolkit(toolkit), m_owned(std::move(component)), m_component(m_owned.get()) {}
  platform::PicturePtr Fetch(const PictureRequest& request) override;
  // The component's decodes only; the toolkit's loader always finishes.
  bool CanCancel(const PictureRequest& request) const override {
    return request.viaComponent && m_component != nullptr;
  }
  void SetCancelled(bool on) override {
    if (m_component) m_component->SetCancelled(on);
  }

 private:
  platform::Toolkit& m_toolkit;
  std::unique_ptr<platform::Component> m_owned;
  platform::Component* m_component;
};

}  // namespace lumora::present
