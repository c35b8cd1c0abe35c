// The filter the libvips helper lives under once it has started: it may compute, allocate,
// run threads and use the descriptors it holds, and nothing else.
#pragma once

namespace gflax {

// Puts every thread of the process under a seccomp filter that refuses opening files, sockets,
// starting programs, new processes and signals to others; what is not needed fails as unknown.
// Irrevocable; false when the kernel refuses the filter.
bool EnterSandbox();

}  // namespace gflax
