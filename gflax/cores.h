// The cores this process may run on.
#pragma once

namespace gflax {

// Of the machine's cores, those this process may run on (fewer under taskset or a container's CPU
// set); at least one.
int UsableCores();

}  // namespace gflax
