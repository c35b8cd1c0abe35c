// Which pictures to decode ahead: the next ones in the direction of travel,
// then the one behind, stepping as the commands step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::present {

// Up to `ahead` indices after `index` in `direction` (+1 or -1), then one
// before it; never `index` itself, none twice.
std::vector<int32_t> Neighbours(const std::vector<std::string>& files, int32_t index, int direction,
                                int ahead);

}  // namespace lumora::present
