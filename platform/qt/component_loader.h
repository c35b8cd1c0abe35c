// The decoding component "GflAx.GflAx", loaded from the program's own
// component directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_started.h"
#include "platform/toolkit.h"

struct gflax_module;

namespace lumora::platform::qt {

// Loads the component's module now, before the toolkit starts, so that the helper it starts on
// loading is ready by the first picture; a later ComponentLoader takes the same module.
void LoadComponentAhead(const std::string& executableDir);

class ComponentLoader {
 public:
  // Looks in the component directories of executableDir only; decode boxes
  // are given in logical pixels, qt's device pixel ratio of them to a device
  // pixel, and a picture is made into Qt's once Qt has started.
  ComponentLoader(std::string executableDir, const QtStarted& qt);
  // With Qt started, at one device pixel to the pixel.
  explicit ComponentLoader(std::string executableDir);

  // A new instance of progId, or null when it is unknown or cannot start.
  std::unique_ptr<Component> Create(const std::string& progId);

 private:
  const gflax_module* Module();

  std::string m_executableDir;
  const QtStarted& m_qt;
  bool m_tried = false;
  const gflax_module* m_module = nullptr;
};

}  // namespace lumora::platform::qt
