// Results of the component's members, and the size limit every decoder keeps to.
#pragma once

namespace gflax {

// Non-zero results of the component's members.
enum class Status : int {
  kOk = 0,
  kNoPicture = 1,
  kBadArgument = 2,
  kUnreadable = 3,
  kUnknownFormat = 4,
  kTooLarge = 5,
  kDecodeFailed = 6,
  kOutOfMemory = 7,
  kInternal = 8,
  kCancelled = 9,
};

// Largest picture, in decoded bytes, that is decoded at all.
inline constexpr unsigned long long kMaxDecodedBytes = 256ull << 20;

}  // namespace gflax
