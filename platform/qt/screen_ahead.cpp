/*
 * Asks the X server, over a connection of its own, how large the primary screen is, and gives no
 * size where Qt might see another. ReadScreenAhead checks the environment first, then connects and
 * passes the connection to Ask, which reads the X resources and RandR's monitors. The connection
 * goes back to the caller beside the size, even when no size was found, and closes when the caller
 * lets it go.
 */
#include "platform/qt/screen_ahead.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/qt/environment.h"
#include "platform/qt/xcb_reply.h"

namespace lumora::platform::qt {
namespace {

// Qt's own platform is X11 and nothing asks it to scale.
bool QtSeesTheScreenAsItIs() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An unset variable passes; the match is exact, so xcb with options after a colon gives no size.
  if (platform != nullptr && std::strcmp(platform, "xcb") != 0) return false;
  for (const char* name :
       {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI",
        "QT_FONT_DPI"}) {
    if (IsSet(name)) return false;
  }
  return true;
}

}  // namespace

void Disconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

bool ResourcesKeep96Dpi(const char* resources, int length) {
  // The length bounds the text, as a property need not end in a zero byte; an empty one leaves the
  // answer true.
  std::string_view rest(resources, length > 0 ? std::size_t(length) : 0);
  constexpr std::string_view kDpi = "Xft.dpi:";
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with(kDpi)) continue;
    line.remove_prefix(kDpi.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    // Compared as text: a tab, 96 and a carriage return trim to 96 and pass, while 120, 96.0 or
    // nothing fail. One failing line settles it, even if another says 96.
    if (line != "96") return false;
  }
  return true;
}

namespace {

std::optional<ScreenPixels> Ask(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && roots.rem > 0; ++i) xcb_screen_next(&roots);
  if (roots.rem <= 0 || roots.data == nullptr) return std::nullopt;
  const xcb_screen_t& root = *roots.data;

  // Questions go out before their answers are waited for: two round trips in all, RandR's
  // presence and the resources in the first.
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  // The length is in units of four bytes, so up to 256 KiB of resources are read.
  const xcb_get_property_cookie_t resourcesAsked =
      xcb_get_property(c, 0, root.root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
  // Waits for the prefetched answer, which belongs to the connection and is not freed here.
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  const bool hasRandr = randr != nullptr && randr->present != 0;
  xcb_randr_query_version_cookie_t versionAsked{};
  xcb_randr_get_monitors_cookie_t monitorsAsked{};
  if (hasRandr) {
    // Sent before the version is known; a server too old for monitors answers with an error, which
    // leaves that reply null.
    versionAsked = xcb_randr_query_version(c, 1, 5);
    monitorsAsked = xcb_randr_get_monitors(c, root.root, 1);
  }

  const Reply<xcb_get_property_reply_t> resources(
      xcb_get_property_reply(c, resourcesAsked, nullptr));
  if (resources && resources->format == 8 &&
      !ResourcesKeep96Dpi(static_cast<const char*>(xcb_get_property_value(resources.get())),
                          xcb_get_property_value_length(resources.get())))
    return std::nullopt;

  if (!hasRandr) return ScreenPixels{root.width_in_pixels, root.height_in_pixels};
  const Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, versionAsked, nullptr));
  const Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, monitorsAsked, nullptr));
  // Qt takes its screens from RandR's monitors from version 1.5 on, and from outputs before.
  if (!version || version->major_version != 1 || version->minor_version < 5 || !monitors)
    return std::nullopt;
  const xcb_randr_monitor_info_t* chosen = nullptr;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    // The first monitor stands in until a primary one is met, so a list with no primary gives its
    // first.
    if (chosen == nullptr || it.data->primary != 0) chosen = it.data;
    if (it.data->primary != 0) break;
  }
  if (chosen == nullptr) return ScreenPixels{root.width_in_pixels, root.height_in_pixels};
  return ScreenPixels{chosen->width, chosen->height};
}

}  // namespace

ScreenAhead ReadScreenAhead() {
  ScreenAhead ahead;
  if (!IsSet("DISPLAY") || !QtSeesTheScreenAsItIs()) return ahead;
  int screenNumber = 0;
  ahead.connection.reset(xcb_connect(nullptr, &screenNumber));
  // xcb_connect returns an object even when it fails, so the failure shows only here.
  if (xcb_connection_has_error(ahead.connection.get()) != 0) return ahead;
  ahead.pixels = Ask(ahead.connection.get(), screenNumber);
  return ahead;
}

}  // namespace lumora::platform::qt
