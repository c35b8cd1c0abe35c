/*
 * Counts the CPUs in the process's affinity mask, or asks the standard library when that call
 * fails.
 */
#include "platform/qt/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace lumora::platform::qt {

int UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                        ? CPU_COUNT(&cpus)
                        : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(1, cores);
}

}  // namespace lumora::platform::qt
