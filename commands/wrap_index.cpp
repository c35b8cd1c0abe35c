/*
 * Corrects lngIndex in place; skipping stops at the last entry, even if empty.
 */
#include "commands/wrap_index.h"

namespace lumora::commands {

void WrapIndex(Form1State& state) {
  const int32_t lower = 0;
  // Is -1 when strFiles is empty, so the loop reads nothing.
  const auto upper = static_cast<int32_t>(state.strFiles.size()) - 1;
  if (state.lngIndex > upper) state.lngIndex = lower;
  if (state.lngIndex < lower) state.lngIndex = upper;
  while (state.lngIndex < upper && state.strFiles[state.lngIndex].empty()) ++state.lngIndex;
}

}  // namespace lumora::commands
