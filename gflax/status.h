// Results of the component's members, and the size limit every decoder keeps to.
#pragma once

#include "gflax/gflax.h"

namespace gflax {

// The codes of gflax.h, typed; their contracts are there.
enum class Status : int {
  kOk = GFLAX_OK,
  kNoPicture = GFLAX_NO_PICTURE,
  kBadArgument = GFLAX_BAD_ARGUMENT,
  kUnreadable = GFLAX_UNREADABLE,
  kUnknownFormat = GFLAX_UNKNOWN_FORMAT,
  kTooLarge = GFLAX_TOO_LARGE,
  kDecodeFailed = GFLAX_DECODE_FAILED,
  kOutOfMemory = GFLAX_OUT_OF_MEMORY,
  kInternal = GFLAX_INTERNAL,
  kCancelled = GFLAX_CANCELLED,
};

// Largest picture, in decoded bytes, that is decoded at all.
inline constexpr unsigned long long kMaxDecodedBytes = 256ull << 20;

}  // namespace gflax
