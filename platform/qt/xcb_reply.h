// An xcb reply, freed with the object.
#pragma once

#include <cstdlib>
#include <memory>

namespace lumora::platform::qt {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace lumora::platform::qt
