// The process's environment variables, as the platform reads them.
#pragma once

#include <cstdlib>

namespace lumora::platform::qt {

// Whether the variable is there and not empty.
inline bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace lumora::platform::qt
