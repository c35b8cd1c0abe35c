#include "present/component_decode.h"

namespace lumora::present {

std::optional<int32_t> OrientationNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char digit = text.size() >= 2 ? text[text.size() - 2] : text[0];
  if (digit < '0' || digit > '9') return std::nullopt;
  return digit - '0';
}

std::optional<int> RotationAngle(int32_t orientation, int32_t lngRotation) {
  switch (orientation) {
    case 3:
      return 180;
    case 6:
      if (lngRotation == 1) return 90;
      if (lngRotation == 2) return 270;
      return std::nullopt;
    case 8:
      if (lngRotation == 1) return 270;
      if (lngRotation == 2) return 90;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

platform::PicturePtr LoadThroughComponent(platform::Component& component, const std::string& path,
                                          int32_t lngRotation) {
  // The result of LoadBitmap is not looked at: a failed load leaves the
  // component with whatever it holds, and the calls below still run.
  component.LoadBitmap(path);
  const std::string orientationText =
      component.EXIFGetByID(kExifOrientationTag).value_or(std::string());
  if (const auto orientation = OrientationNumber(orientationText)) {
    if (const auto angle = RotationAngle(*orientation, lngRotation)) component.Rotate(*angle);
  }
  return component.GetPicture();
}

}  // namespace lumora::present
