/*
 * Decodes on the calling thread, through the component, which gets its box before the load, or
 * through the toolkit's loader; without a component, such requests give null.
 */
#include "present/picture_source.h"

#include "present/component_decode.h"

namespace lumora::present {

platform::PicturePtr DirectSource::Fetch(const PictureRequest& request) {
  if (request.viaComponent) {
    if (!m_component) return nullptr;
    m_component->SetDecodeBox(request.boxWidth, request.boxHeight);
    return LoadThroughComponent(*m_component, request.path, request.rotationMode);
  }
  return m_toolkit.LoadPicture({request.path, request.boxWidth, request.boxHeight});
}

}  // namespace lumora::present
