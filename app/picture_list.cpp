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
                                          bool blnGflAx) {
  std::vector<std::string> strFiles;
  for (std::string name = std::move(firstName); !name.empty(); name = toolkit.NextFile()) {
    if (blnGflAx || HasPictureExtension(toolkit.LowerCase(name)))
      strFiles.push_back(std::move(name));
  }
  if (strFiles.empty()) strFiles.emplace_back();
  return strFiles;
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

}  // namespace lumora::app
