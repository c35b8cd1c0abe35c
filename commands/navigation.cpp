/*
 * Changes only the index and checks no bounds; on an empty list Last gives -1 and First 0.
 */
#include "commands/navigation.h"

namespace lumora::commands {

void Previous(Form1State& state) { --state.lngIndex; }

void Next(Form1State& state) { ++state.lngIndex; }

void Last(Form1State& state) { state.lngIndex = static_cast<int32_t>(state.strFiles.size()) - 1; }

void First(Form1State& state) { state.lngIndex = 0; }

}  // namespace lumora::commands
