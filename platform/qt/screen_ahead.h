// The primary screen as the X server tells it before Qt has started, for work that cannot wait
// for Qt's own answer. Told only where Qt will see the same screen: on X11, with no scaling
// asked for and at 96 dots an inch.
#pragma once

#include <memory>
#include <optional>

struct xcb_connection_t;

namespace lumora::platform::qt {

struct ScreenPixels {
  int width = 0;
  int height = 0;
};

struct Disconnect {
  void operator()(xcb_connection_t* connection) const;
};

struct ScreenAhead {
  // Nothing when there is no X server to ask, or when Qt may see the screen otherwise.
  std::optional<ScreenPixels> pixels;
  // The connection that asked, to be let go once Qt has its own: an X server resets when its
  // last client leaves, and Qt's connection would wait for that (some 25 ms).
  std::unique_ptr<xcb_connection_t, Disconnect> connection;
};

ScreenAhead ReadScreenAhead();

// Whether X resources (RESOURCE_MANAGER's text) leave Qt at 96 dots an inch: no Xft.dpi, or 96.
bool ResourcesKeep96Dpi(const char* resources, int length);

}  // namespace lumora::platform::qt
