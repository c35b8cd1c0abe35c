#include "app/picture_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace lumora::app {

bool HasPictureExtension(const std::string& lowerName) {
  const std::string_view name(lowerName);
  return name.ends_with(".jpg") || name.ends_with(".gif") || name.ends_with(".bmp") ||
         name.ends_with(".jpeg");
}

std::vector<std::string> BuildPictureList(platform::Toolkit& toolkit, std::string firstName,
                                          Flag blnGflAx) {
  return KeepPictures(ReadListing(toolkit, std::move(firstName)), toolkit, blnGflAx);
}

std::vector<std::string> ReadListing(platform::Toolkit& toolkit, std::string firstName) {
  std::vector<std::string> names;
  for (std::string name = std::move(firstName); !name.empty(); name = toolkit.NextFile())
    names.push_back(std::move(name));
  return names;
}

std::vector<std::string> KeepPictures(std::vector<std::string> names,
                                      const platform::Toolkit& toolkit, Flag blnGflAx) {
  if (blnGflAx == kFalse)
    std::erase_if(names, [&](const std::string& name) {
      return !HasPictureExtension(toolkit.LowerCase(name));
    });
  if (names.empty()) names.emplace_back();
  return names;
}

std::size_t FirstInOrder(const std::vector<std::string>& strFiles,
                         const platform::Toolkit& toolkit) {
  std::size_t first = 0;
  std::string firstKey;
  for (std::size_t i = 0; i < strFiles.size(); ++i) {
    std::string key = toolkit.LowerCase(strFiles[i]);
    // Strictly less: of equal keys the stable sort keeps the earliest first.
    if (i == 0 || key < firstKey) first = i, firstKey = std::move(key);
  }
  return first;
}

void SortPictureList(std::vector<std::string>& strFiles, const platform::Toolkit& toolkit) {
  // Lower-case each name once rather than at every comparison; a stable sort
  // on the same comparison gives the order of repeated exchange passes.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(strFiles.size());
  for (auto& name : strFiles) keyed.emplace_back(toolkit.LowerCase(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) strFiles[i] = std::move(keyed[i].second);
}

int32_t FirstEntry(const std::vector<std::string>& strFiles) {
  int32_t lngIndex = 0;
  while (lngIndex + 1 < int32_t(strFiles.size()) && strFiles[lngIndex].empty()) ++lngIndex;
  return lngIndex;
}

}  // namespace lumora::app
