/*
 * Builds plain strings about the running process, finding the executable through its /proc link.
 */
#include "platform/qt/launch.h"

#include <unistd.h>

#include <climits>

namespace lumora::platform::qt {

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // Compares addresses, not text, so a repeated argument still gets its blank: {"a", "a"} gives
    // "a a".
    if (&argument != &arguments.front()) line += ' ';
    line += argument;
  }
  return line;
}

std::string ExecutableDir() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, hence the string built from length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string exe(path, std::size_t(length));
  return exe.substr(0, exe.rfind('/'));
}

std::vector<std::string> ModuleDirectories(const std::string& executableDir) {
  if (executableDir.empty() || executableDir.front() != '/') return {};
  return {executableDir + "/", executableDir + "/../lib/lumora/"};
}

}  // namespace lumora::platform::qt
