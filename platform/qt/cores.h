// The cores this process may run on.
#pragma once

namespace lumora::platform::qt {

// Of the machine's cores, those this process may run on (fewer under taskset or a cgroup's
// CPU set); at least one.
int UsableCores();

}  // namespace lumora::platform::qt
