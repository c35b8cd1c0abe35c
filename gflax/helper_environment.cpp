/*
 * Copies the environment entry by entry, in order, and makes sure the list of glibc tunables names
 * the huge-page one: appended to the first such variable, or added as a variable of its own at the
 * end.
 */
#include "gflax/helper_environment.h"

#include <string_view>

namespace gflax {
namespace {

constexpr std::string_view kTunables = "GLIBC_TUNABLES=";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb";

// Whether a list of tunables (name=value, separated by colons) sets the huge-page one.
bool SetsHugePages(std::string_view tunables) {
  while (!tunables.empty()) {
    const std::size_t end = tunables.find(':');
    const std::string_view item = tunables.substr(0, end);
    // The whole name is compared and the value ignored, so glibc.malloc.hugetlb=0 counts as set
    // too.
    if (item.substr(0, item.find('=')) == kHugePages) return true;
    if (end == std::string_view::npos) break;
    tunables.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::vector<std::string> HelperEnvironment(const char* const* environment) {
  std::vector<std::string> result;
  bool had_tunables = false;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string variable(*entry);
    if (!had_tunables && variable.starts_with(kTunables)) {
      had_tunables = true;
      const std::string_view tunables = std::string_view(variable).substr(kTunables.size());
      if (!SetsHugePages(tunables)) {
        // A list of a=1 becomes a=1:glibc.malloc.hugetlb=1. tunables views variable's own buffer,
        // so nothing may read it after these appends.
        if (!tunables.empty() && !tunables.ends_with(':')) variable += ':';
        variable.append(kHugePages).append("=1");
      }
    }
    result.push_back(std::move(variable));
  }
  if (!had_tunables) result.push_back(std::string(kTunables).append(kHugePages).append("=1"));
  return result;
}

}  // namespace gflax
