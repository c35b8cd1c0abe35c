#include "model/navigation.h"

namespace lumora {

int32_t Wrapped(const std::vector<std::string>& strFiles, int32_t index) {
  const int32_t lower = 0;
  const auto upper = static_cast<int32_t>(strFiles.size()) - 1;
  if (index > upper) index = lower;
  if (index < lower) index = upper;
  // The list is never empty, and once built holds no empty entry unless it
  // is the one entry; the bound keeps a broken list from being read past.
  while (index < upper && strFiles[index].empty()) ++index;
  return index;
}

void WrapIndex(Form1State& state) { state.lngIndex = Wrapped(state.strFiles, state.lngIndex); }

int32_t Stepped(const std::vector<std::string>& strFiles, int32_t index, int direction) {
  return Wrapped(strFiles, index + direction);
}

void Previous(Form1State& state) { --state.lngIndex; }
void Next(Form1State& state) { ++state.lngIndex; }
void Last(Form1State& state) { state.lngIndex = static_cast<int32_t>(state.strFiles.size()) - 1; }
void First(Form1State& state) { state.lngIndex = 0; }

}  // namespace lumora
