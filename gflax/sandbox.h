// The filter the libvips helper lives under once it has started: it may compute, allocate,
// run threads and use the descriptors it holds, and nothing else.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// Opens these files (absolute paths) read-only now, before the filter: under it, an open of one
// of them by its path for reading gives a new descriptor of the file opened now, and every other
// open is refused. For fonts, which the libraries that draw text open anew for each picture.
// Call once, before EnterSandbox; files that cannot be opened are left out.
void KeepReadable(const std::vector<std::string>& paths);

// Puts every thread of the process under a seccomp filter that refuses opening files (but those
// kept), sockets, starting programs, new processes and signals to others; what is not needed
// fails as unknown. Irrevocable; false when the kernel refuses the filter.
bool EnterSandbox();

}  // namespace gflax
