// Lower-casing of byte strings that are mostly, but not always, UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace lumora::platform::qt {

// Unicode lower case of the valid UTF-8 runs of text; bytes that are not
// valid UTF-8 are copied unchanged. Pure ASCII takes a fast path.
std::string LowerCase(std::string_view text);

}  // namespace lumora::platform::qt
