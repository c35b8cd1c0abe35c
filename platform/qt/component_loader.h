// The decoding component "GflAx.GflAx", loaded from the program's own
// component directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

struct gflax_module;

namespace lumora::platform::qt {

// Where the component's module may be: beside the executable (the build
// tree) and, installed, in <exe dir>/../lib/lumora/.
std::vector<std::string> ComponentDirectories(const std::string& executableDir);

// Loads the component's module now, before the toolkit starts, so that the helper it starts on
// loading is ready by the first picture; a later ComponentLoader takes the same module.
void LoadComponentAhead(const std::string& executableDir);

class ComponentLoader {
 public:
  // Looks in the component directories of executableDir only; decode boxes
  // are given in logical pixels, devicePixelRatio of them to a device pixel.
  explicit ComponentLoader(std::string executableDir, double devicePixelRatio = 1.0);

  // A new instance of progId, or null when it is unknown or cannot start.
  std::unique_ptr<Component> Create(const std::string& progId);

 private:
  const gflax_module* Module();

  std::string m_executableDir;
  double m_devicePixelRatio;
  bool m_tried = false;
  const gflax_module* m_module = nullptr;
};

}  // namespace lumora::platform::qt
