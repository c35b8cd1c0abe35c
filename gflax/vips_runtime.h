// Process-wide start of libvips for the decoding component.
#pragma once

namespace gflax {

// Starts libvips once per process, from any thread; true when it is usable.
bool StartVips();

// How many decodes the module has under way at once in its helpers, the next one among them: the
// HEVC and AV1 decoders' threads are shared among those, so that the helpers together keep to the
// one budget; with ahead (a picture nobody waits for yet), one thread each. After StartVips.
void ShareDecoderThreads(int decodes, bool ahead);

}  // namespace gflax
