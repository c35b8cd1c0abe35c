// Moving through the picture list. Every move leaves the index where the
// commands left it; WrapIndex then brings it back into the list, so the
// commands, the slide show and the prefetch all wrap the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/form1_state.h"

namespace lumora {

// The index WrapIndex makes of `index`: past the end the first entry, before
// the start the last, then forward over empty entries.
int32_t Wrapped(const std::vector<std::string>& strFiles, int32_t index);

// Brings lngIndex back into strFiles as Wrapped does.
void WrapIndex(Form1State& state);

// The entry a step of direction (+1 or -1) from index leads to, wrapped.
int32_t Stepped(const std::vector<std::string>& strFiles, int32_t index, int direction);

// One picture back or on; may leave lngIndex outside the list.
void Previous(Form1State& state);
void Next(Form1State& state);
// The last or first entry of the list.
void Last(Form1State& state);
void First(Form1State& state);

}  // namespace lumora
