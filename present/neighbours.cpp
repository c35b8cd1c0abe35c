#include "present/neighbours.h"

#include <algorithm>

namespace lumora::present {
namespace {

// The next non-empty entry from `index` in `direction`, wrapping; `index`
// itself when there is no other.
int32_t Step(const std::vector<std::string>& files, int32_t index, int direction) {
  const auto size = static_cast<int32_t>(files.size());
  int32_t at = index;
  for (int32_t i = 0; i < size; ++i) {
    at = ((at + direction) % size + size) % size;
    if (!files[at].empty()) return at;
  }
  return index;
}

}  // namespace

std::vector<int32_t> Neighbours(const std::vector<std::string>& files, int32_t index, int direction,
                                int ahead) {
  std::vector<int32_t> out;
  if (files.empty() || index < 0 || index >= static_cast<int32_t>(files.size())) return out;
  const auto add = [&](int32_t i) {
    if (i != index && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  };
  int32_t at = index;
  for (int i = 0; i < ahead; ++i) add(at = Step(files, at, direction));
  add(Step(files, index, -direction));
  return out;
}

int TravelDirection(const std::vector<std::string>& files, int32_t from, int32_t to, int previous) {
  if (files.empty() || from < 0 || from >= static_cast<int32_t>(files.size()) || from == to)
    return previous;
  if (Step(files, from, +1) == to) return +1;
  if (Step(files, from, -1) == to) return -1;
  return previous;
}

}  // namespace lumora::present
