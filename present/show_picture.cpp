#include "present/show_picture.h"

#include <cmath>
#include <string_view>
#include <tuple>

#include "present/round.h"

namespace lumora::present {

namespace {

bool EndsWithGif(const std::string& lowerName) {
  return std::string_view(lowerName).ends_with(".gif");
}

// The window's size in pixels: what the picture gets now. A window that
// grows later asks for a new decode, since the box is part of the request.
std::pair<int, int> WindowBox(platform::Toolkit& toolkit) {
  const float tpp = toolkit.TwipsPerPixelY();
  if (!(tpp > 0)) return {0, 0};
  const platform::Window& form = toolkit.Form();
  const float width = std::ceil(form.Width() / tpp), height = std::ceil(form.Height() / tpp);
  // An empty or absurd window decodes at full size.
  if (!(width >= 1 && height >= 1 && width < 1e6f && height < 1e6f)) return {0, 0};
  return {int(width), int(height)};
}

void Fit(platform::Window& form, platform::PictureControl& image, float w0, float h0) {
  bool fitted = false;
  image.SetHeight(form.Height());
  const float h = image.Height();
  if (const auto width = ScaleSide(h, w0, h0)) image.SetWidth(float(*width));
  if (!(image.Width() > form.Width())) fitted = true;
  if (!fitted) {
    image.SetWidth(form.Width());
    const float w = image.Width();
    if (const auto height = ScaleSide(w, h0, w0)) image.SetHeight(float(*height));
  }
}

}  // namespace

PictureRequest RequestFor(const Form1State& state, platform::Toolkit& toolkit, int32_t index) {
  const std::string& entry = state.strFiles[index];
  PictureRequest request;
  request.path = state.strFolder + entry;
  request.viaComponent = state.blnGflAx != kFalse && !EndsWithGif(toolkit.LowerCase(entry));
  request.rotationMode = state.lngRotation;
  std::tie(request.boxWidth, request.boxHeight) = WindowBox(toolkit);
  return request;
}

void PresentPicture(const Form1State& state, platform::Toolkit& toolkit, PictureSource& source) {
  PresentPicture(state, toolkit, source.Fetch(RequestFor(state, toolkit, state.lngIndex)));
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
  const float w0 = image.Width();
  const float h0 = image.Height();
  image.SetStretch(true);

  Fit(form, image, w0, h0);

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
