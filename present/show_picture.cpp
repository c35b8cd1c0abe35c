/*
 * Turns a list entry and the window's size into a decode request, then lays the decoded picture
 * out on the form. The component choice and pixel box are worked out separately and passed into
 * the request, while presenting touches only the toolkit's controls and the state's file list.
 */
#include "present/show_picture.h"

#include <cmath>
#include <string_view>

#include "geometry/fit.h"

namespace lumora::present {

bool ThroughComponent(bool blnGflAx, const std::string& lowerEntry) {
  // Only the ending counts: "p.gif.jpg" still goes to the component.
  return blnGflAx && !std::string_view(lowerEntry).ends_with(".gif");
}

geometry::Size WindowBox(const platform::Window& form, float twipsPerPixel) {
  return WindowBox(form.Width(), form.Height(), twipsPerPixel);
}

geometry::Size WindowBox(float formWidth, float formHeight, float twipsPerPixel) {
  if (!(twipsPerPixel > 0)) return {};
  // Rounds up, so 15755 twips at 15 per pixel give 1051, not 1050.
  const float width = std::ceil(formWidth / twipsPerPixel);
  const float height = std::ceil(formHeight / twipsPerPixel);
  // Negated so that NaN fails too; the upper bound keeps the int32_t casts in range.
  if (!(width >= 1 && height >= 1 && width < 1e6f && height < 1e6f)) return {};
  return {int32_t(width), int32_t(height)};
}

PictureRequest RequestFor(const std::string& strFolder, const std::string& entry, bool viaComponent,
                          int32_t lngRotation, geometry::Size box) {
  return {strFolder + entry, viaComponent, lngRotation, box.width, box.height};
}

void PresentPicture(const Form1State& state, platform::Toolkit& toolkit,
                    platform::PicturePtr picture) {
  platform::Window& form = toolkit.Form();
  platform::PictureControl& image = toolkit.Image1();
  platform::Label& label = toolkit.Caption();

  form.SetAutoRedraw(false);
  image.SetVisible(false);
  image.SetPicture(nullptr);
  image.SetTop(0);
  image.SetLeft(0);

  if (picture) image.SetPicture(std::move(picture));

  // Measure: with stretch off the control takes the natural size.
  image.SetStretch(false);
  // Read before stretch goes back on, as the fit needs the natural size.
  const float w0 = image.Width();
  const float h0 = image.Height();
  image.SetStretch(true);

  geometry::Fit(image, form.Width(), form.Height(), w0, h0);

  // Centred only after the fit has set the size: 700 high in 1050 leaves 175 above.
  image.SetLeft(form.Width() / 2 - image.Width() / 2);
  image.SetTop(form.Height() / 2 - image.Height() / 2);

  label.SetText(state.strFiles[state.lngIndex]);
  label.SetTop(0);

  image.SetVisible(true);
  form.SetAutoRedraw(true);
  form.Refresh();
  toolkit.PumpEvents();
}

}  // namespace lumora::present
