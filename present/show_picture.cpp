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

// Largest size, in pixels, a window on this screen gives a picture.
std::pair<int, int> ScreenBox(const platform::Toolkit& toolkit) {
  const float tpp = toolkit.TwipsPerPixelY();
  if (!(tpp > 0)) return {0, 0};
  return {int(std::ceil(toolkit.ScreenWidth() / tpp)), int(std::ceil(toolkit.ScreenHeight() / tpp))};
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

PictureRequest RequestFor(const Form1State& state, const platform::Toolkit& toolkit,
                          int32_t index) {
  const std::string& entry = state.strFiles[index];
  PictureRequest request;
  request.path = state.strFolder + entry;
  request.viaComponent = state.blnGflAx != kFalse && !EndsWithGif(toolkit.LowerCase(entry));
  request.rotationMode = state.lngRotation;
  std::tie(request.boxWidth, request.boxHeight) = ScreenBox(toolkit);
  return request;
}

void PresentPicture(const Form1State& state, platform::Toolkit& toolkit, PictureSource& source) {
  platform::Window& form = toolkit.Form();
  platform::PictureControl& image = toolkit.Image1();
  platform::Label& label = toolkit.Caption();

  form.SetAutoRedraw(false);
  image.SetVisible(false);
  image.SetPicture(nullptr);
  image.SetTop(0);
  image.SetLeft(0);

  if (auto picture = source.Fetch(RequestFor(state, toolkit, state.lngIndex)))
    image.SetPicture(std::move(picture));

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
