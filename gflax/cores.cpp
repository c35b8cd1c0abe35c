/*
 * Counts the CPUs in the calling thread's affinity mask, falling back to one.
 */
#include "gflax/cores.h"

#include <sched.h>

#include <algorithm>

namespace gflax {

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

}  // namespace gflax
