#include "gflax/vips_runtime.h"

#include <vips/vips.h>

#include <mutex>

namespace gflax {
namespace {

// The program keeps no log, so libvips' warnings about damaged files stay quiet.
void DropWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool StartOnce() {
  if (VIPS_INIT("lumora") != 0) {
    vips_error_clear();
    return false;
  }
  // Every picture is decoded once and copied out; cached operations would only hold memory.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  // One picture at a time flows through a pipeline whose decoder runs on one thread: two
  // workers keep up with it, where one a core would each hold buffers of their own.
  vips_concurrency_set(2);
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropWarning, nullptr);
  return true;
}

}  // namespace

bool StartVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = StartOnce(); });
  return started;
}

}  // namespace gflax
