// Pictures with ICC profiles, on the screen, on both decoding paths.
#include <gtest/gtest.h>

#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

using ColourTest = ViewerTest;

constexpr Rgb kSrgb = 0x28b43c;
constexpr int kTolerance = 6;

TEST_F(ColourTest, EmbeddedProfileIsShownInSrgbAndABrokenOneIsIgnored) {
  // The file holds other values than kSrgb, and only applying its profile brings them back to
  // kSrgb.
  const Rgb stored = WriteDisplayP3Picture(m_folder / "1.jpg", 300, 200, kSrgb);
  // Stored and converted colours must lie further apart than 4 * 6 = 24, or showing the raw values
  // could pass for a conversion.
  ASSERT_FALSE(Near(stored, kSrgb, 4 * kTolerance)) << std::hex << stored;
  // Same stored values under an unusable profile, so they are expected on screen unchanged.
  WriteBrokenProfilePicture(m_folder / "2.jpg", 300, 200, stored);
  for (const Component component : {Component::None, Component::AsBuilt}) {
    SCOPED_TRACE(component == Component::None ? "toolkit loader" : "component");
    StartProgram({m_folder.Path().string()}, {}, component);
    const auto window = MainWindow();
    ASSERT_TRUE(window) << m_program->Output();
    const int cx = window->rect.x + window->rect.width / 2;
    const int cy = window->rect.y + window->rect.height / 2;
    // Polled, because the window can exist before its picture is drawn.
    EXPECT_TRUE(XClient::WaitUntil([&] { return Near(m_x.Pixel(cx, cy), kSrgb, kTolerance); }))
        << std::hex << m_x.Pixel(cx, cy);
    Press("Right");
    EXPECT_TRUE(XClient::WaitUntil([&] { return Near(m_x.Pixel(cx, cy), stored, kTolerance); }))
        << std::hex << m_x.Pixel(cx, cy);
    // A broken profile must not end the program either.
    EXPECT_TRUE(m_program->Running()) << m_program->Output();
  }
}

}  // namespace
}  // namespace lumora::e2e
