// The screen told before Qt has started, against the X server's, and where it is not told.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/screen_ahead.h"
#include "platform/qt/xcb_reply.h"
#include "tests/scoped_variable.h"
#include "x11_session.h"

namespace lumora::e2e {
namespace {

using platform::qt::Disconnect;
using platform::qt::ReadScreenAhead;
using platform::qt::Reply;
using platform::qt::ResourcesKeep96Dpi;

using test_support::ScopedVariable;

// Replaces the resource string on the first screen's root window through a connection of its own.
// A failed ASSERT here returns from this helper alone, so the calling test goes on to its next
// check.
void SetResources(const std::string& display, const std::string& resources) {
  const std::unique_ptr<xcb_connection_t, Disconnect> connection(
      xcb_connect(display.c_str(), nullptr));
  xcb_connection_t* c = connection.get();
  // xcb_connect gives a connection object even when it fails, so the error state is tested, not
  // the pointer.
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Format 8 makes the length count bytes, without a terminating null. The checked request lets
  // xcb_request_check wait for the server's answer, so the property is in place before the
  // connection closes.
  const xcb_void_cookie_t changed = xcb_change_property_checked(
      c, XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
      static_cast<uint32_t>(resources.size()), resources.data());
  const Reply<xcb_generic_error_t> error(xcb_request_check(c, changed));
  EXPECT_EQ(error, nullptr);
}

// The near misses matter: blanks and a carriage return around 96 are accepted, 96.5 is not cut
// down to 96, an entry without a final newline still counts, and an empty value is not read as 96.
TEST(ScreenAhead, ResourcesKeep96DpiUnlessXftDpiSaysOtherwise) {
  const struct {
    std::string resources;
    bool keeps;
  } cases[] = {
      {"", true},
      {"Xft.antialias:\t1\nXft.hinting:\t1\n", true},
      {"Xft.dpi:\t96\n", true},
      {"Xcursor.size:\t24\nXft.dpi:  96 \r\n", true},
      {"Xft.dpi:\t144\n", false},
      {"Xft.antialias:\t1\nXft.dpi:\t192", false},
      {"Xft.dpi:\t96.5\n", false},
      {"Xft.dpi:\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResourcesKeep96Dpi(c.resources.data(), int(c.resources.size())), c.keeps)
        << c.resources;
}

TEST(ScreenAhead, TellsTheServersScreenOnlyWhereQtSeesItAsItIs) {
  XvfbServer server(1280, 1024);
  const ScopedVariable display("DISPLAY", server.Name());
  // Unset first, so that the environment the tests run in cannot decide the outcome; the inner
  // scopes then change one variable at a time.
  const ScopedVariable platform("QT_QPA_PLATFORM", std::nullopt);
  const ScopedVariable scale("QT_SCALE_FACTOR", std::nullopt);

  const auto told = ReadScreenAhead().pixels;
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->width, 1280);
  EXPECT_EQ(told->height, 1024);
  {
    const ScopedVariable xcb("QT_QPA_PLATFORM", "xcb");
    EXPECT_TRUE(ReadScreenAhead().pixels.has_value());
  }
  {
    const ScopedVariable other("QT_QPA_PLATFORM", "wayland");
    EXPECT_FALSE(ReadScreenAhead().pixels.has_value());
  }
  {
    const ScopedVariable scaled("QT_SCALE_FACTOR", "2");
    EXPECT_FALSE(ReadScreenAhead().pixels.has_value());
  }
  // The setting outlives the helper's connection because XvfbServer passes -noreset; otherwise the
  // server would reset when its last client left.
  SetResources(server.Name(), "Xft.dpi:\t96\n");
  EXPECT_TRUE(ReadScreenAhead().pixels.has_value());
  SetResources(server.Name(), "Xft.dpi:\t144\n");
  EXPECT_FALSE(ReadScreenAhead().pixels.has_value());
}

TEST(ScreenAhead, NothingWithoutAnXServer) {
  const ScopedVariable display("DISPLAY", ":65000");
  EXPECT_FALSE(ReadScreenAhead().pixels.has_value());
  const ScopedVariable none("DISPLAY", std::nullopt);
  EXPECT_FALSE(ReadScreenAhead().pixels.has_value());
}

}  // namespace
}  // namespace lumora::e2e
