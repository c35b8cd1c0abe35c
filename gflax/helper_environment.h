// The environment a helper process starts with.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// The program's environment (null-terminated, as environ), with glibc asked to back the helper's
// large blocks with transparent huge pages where the system offers them: a decoder's frames and
// planes then take a page fault per 2 MiB instead of per 4 KiB. A choice of the user's in
// GLIBC_TUNABLES stands.
std::vector<std::string> HelperEnvironment(const char* const* environment);

}  // namespace gflax
