/*
 * Sends a request to the toolkit's loader or to the component, which is given the box and the
 * ahead flag before its load starts.
 */
#include "present/decoder.h"

#include "present/component_decode.h"

namespace lumora::present {

Decoded Decoder::Decode(const PictureRequest& request, bool ahead) {
  if (!request.viaComponent) {
    return {m_decoding.LoadPicture({request.path, request.boxWidth, request.boxHeight})};
  }
  if (!m_component) return {};
  m_component->SetDecodeBox(request.boxWidth, request.boxHeight);
  m_component->SetDecodeAhead(ahead);
  platform::PicturePtr picture =
      LoadThroughComponent(*m_component, request.path, request.rotationMode);
  // A decode that yields a picture despite a cancel does not count as given up.
  return {picture, !picture && m_component->GaveUp()};
}

}  // namespace lumora::present
