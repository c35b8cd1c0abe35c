// The picture list: which names of the folder are shown, and in what order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace lumora::app {

// Whether a lower-cased name ends in .jpg, .jpeg, .gif or .bmp: the names
// shown when the decoding component is not available.
bool HasPictureExtension(const std::string& lowerName);

// Reads the rest of the listing that produced firstName and keeps the accepted
// names (all of them with the decoding component) in listing order. The result holds one empty
// entry when none is accepted.
std::vector<std::string> BuildPictureList(platform::Toolkit& toolkit, std::string firstName,
                                          bool blnGflAx);

// The names lower-cased, the keys they are ordered by.
std::vector<std::string> SortKeys(const std::vector<std::string>& strFiles,
                                  const platform::Toolkit& toolkit);

// The index of the name that SortPictureList puts first, found without sorting or keeping
// the keys.
std::size_t FirstInOrder(const std::vector<std::string>& strFiles,
                         const platform::Toolkit& toolkit);

// Ascending order of the names' keys by character code; names whose keys are equal keep their
// listing order.
void SortPictureList(std::vector<std::string>& strFiles, const std::vector<std::string>& keys);

}  // namespace lumora::app
