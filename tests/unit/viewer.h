// A started program on the fake toolkit, for tests that press keys and
// buttons: pictures p0.jpg, p1.jpg, ... in /p/, the first one on screen.
// After each input the decodes it started are let finish and what they post
// delivered, as the event loop does while a person looks at the picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/form1.h"
#include "platform/fake/fake_toolkit.h"

namespace lumora::testing {

// Where an input comes from.
enum class Source { Key, FormMouse, PictureMouse };

struct Input {
  Source source;
  int16_t value;  // key code or button
};

struct Viewer {
  platform::fake::FakeToolkit toolkit;
  app::Form1 form{toolkit};

  explicit Viewer(int pictures = 5) {
    toolkit.commandLine = "/p";
    for (int i = 0; i < pictures; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      toolkit.folders["/p/"].push_back(name);
      toolkit.pictures["/p/" + name] = {400, 300};
    }
    toolkit.Start(form);
    Settle();
  }

  void Settle() { ASSERT_TRUE(toolkit.Settle()) << "the decodes did not end"; }
  void Key(int16_t code) {
    form.Form_KeyDown(code, 0);
    Settle();
  }
  void Press(Input input) {
    switch (input.source) {
      case Source::Key:
        return Key(input.value);
      case Source::FormMouse:
        form.Form_MouseDown(input.value, 0, 0, 0);
        break;
      case Source::PictureMouse:
        form.Image1_MouseDown(input.value, 0, 0, 0);
        break;
    }
    Settle();
  }
  // The clock moves on, with the timer's events on the way.
  void Advance(double seconds) {
    toolkit.Advance(seconds);
    Settle();
  }
  // Home, then Right arrow until the index is reached.
  void GoTo(int32_t index) {
    Key(36);
    for (int32_t i = 0; i < index; ++i) Key(39);
  }
  void Place(float left, float top, float width, float height) {
    toolkit.window.SetLeft(left);
    toolkit.window.SetTop(top);
    toolkit.window.SetWidth(width);
    toolkit.window.SetHeight(height);
  }

  int32_t Index() const { return form.State().lngIndex; }
  // Each presentation repaints the window once.
  std::size_t Presentations() const { return std::size_t(toolkit.window.refreshes); }
  std::string Shown() const { return toolkit.label.Text(); }
  static std::string Name(int32_t index) { return "p" + std::to_string(index) + ".jpg"; }

  // The last presentation showed picture `index`, filling the window's height
  // or width and centred in it.
  void ExpectPresented(int32_t index, const std::string& what) const {
    EXPECT_EQ(Index(), index) << what;
    EXPECT_EQ(Shown(), Name(index)) << what;
    const auto& image = toolkit.image;
    ASSERT_NE(image.Picture(), nullptr) << what;
    EXPECT_EQ(static_cast<const platform::fake::FakePicture&>(*image.Picture()).Tag(),
              "/p/" + Name(index))
        << what;
    const auto& window = toolkit.window;
    EXPECT_TRUE(image.Height() == window.Height() || image.Width() == window.Width()) << what;
    EXPECT_LE(image.Width(), window.Width()) << what;
    EXPECT_LE(image.Height(), window.Height()) << what;
    EXPECT_EQ(image.Left(), window.Width() / 2 - image.Width() / 2) << what;
    EXPECT_EQ(image.Top(), window.Height() / 2 - image.Height() / 2) << what;
  }
};

}  // namespace lumora::testing
