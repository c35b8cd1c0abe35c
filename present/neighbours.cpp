/*
 * Walks ahead from the current index, then one step back, collecting each new index once; an index
 * out of range gives an empty list.
 */
#include "present/neighbours.h"

#include <algorithm>

#include "model/navigation.h"

namespace lumora::present {

std::vector<int32_t> Neighbours(const std::vector<std::string>& files, int32_t index, int direction,
                                int ahead) {
  std::vector<int32_t> out;
  if (files.empty() || index < 0 || index >= static_cast<int32_t>(files.size())) return out;
  const auto add = [&](int32_t i) {
    if (i != index && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  };
  int32_t at = index;
  // Each step starts from the index last reached, even when add skipped it as a repeat.
  for (int i = 0; i < ahead; ++i) add(at = Stepped(files, at, direction));
  add(Stepped(files, index, -direction));
  return out;
}

}  // namespace lumora::present
