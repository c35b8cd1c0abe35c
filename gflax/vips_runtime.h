// Process-wide start of libvips for the decoding component.
#pragma once

namespace gflax {

// Starts libvips once per process, from any thread; true when it is usable.
bool StartVips();

}  // namespace gflax
