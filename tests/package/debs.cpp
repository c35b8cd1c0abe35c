/*
 * Reads and unpacks Debian packages by running dpkg-deb through the shell. Run carries every
 * command, and each word that varies passes through Quote first. A dpkg-deb that exits with
 * anything but 0 becomes a runtime_error naming the package, while a package or field that is not
 * found is nullopt.
 */
#include "tests/package/debs.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace lumora::package {

CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen: " + command);
  std::array<char, 4096> buffer;
  size_t n;
  // Read to the end before pclose, so a command with much output is not cut off. Its stderr is not
  // collected.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code: exit 2 arrives as 512. An end by signal, or a
  // failed pclose, gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HasProgram(const std::string& name) {
  return Run("command -v " + Quote(name) + " >/dev/null 2>&1").status == 0;
}

std::optional<std::filesystem::path> FindDeb(const std::filesystem::path& folder,
                                             const std::string& package) {
  std::error_code error;
  // With the error code, a folder that cannot be opened is an empty range, hence nullopt.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The underscore keeps "lumora" from matching lumora-gflax_1.0_amd64.deb.
    if (name.starts_with(package + "_") && name.ends_with(".deb")) return entry.path();
  }
  return std::nullopt;
}

std::optional<std::string> ControlField(const std::filesystem::path& deb,
                                        const std::string& field) {
  const auto result = Run("dpkg-deb --field " + Quote(deb.string()) + " " + Quote(field));
  if (result.status != 0) throw std::runtime_error("dpkg-deb --field failed on " + deb.string());
  std::string value = result.output;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (value.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> Contents(const std::filesystem::path& deb) {
  const auto result = Run("dpkg-deb --contents " + Quote(deb.string()));
  if (result.status != 0) throw std::runtime_error("dpkg-deb --contents failed on " + deb.string());
  // Each line is "mode owner size date time ./path" (and " -> target" for a link).
  std::vector<std::string> paths;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" ./");
    if (at == std::string::npos) continue;
    // Skips the space and the dot: " ./usr/bin/" gives "/usr/bin/", then "/usr/bin" below. The
    // root stays "/".
    std::string path = line.substr(at + 2);
    if (const auto arrow = path.find(" -> "); arrow != std::string::npos) path.erase(arrow);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    paths.push_back(path);
  }
  return paths;
}

void Extract(const std::filesystem::path& deb, const std::filesystem::path& root) {
  // An existing root is no error, so several packages can share one.
  std::filesystem::create_directories(root);
  const auto result = Run("dpkg-deb --extract " + Quote(deb.string()) + " " + Quote(root.string()));
  if (result.status != 0) throw std::runtime_error("dpkg-deb --extract failed on " + deb.string());
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, stands escaped and opens
  // them again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace lumora::package
