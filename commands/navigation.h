// Moving through the picture list; WrapIndex brings the index back in after.
#pragma once

#include "app/form1_state.h"

namespace lumora::commands {

// One picture back; may leave lngIndex below the list.
void Previous(Form1State& state);
// One picture on; may leave lngIndex past the list.
void Next(Form1State& state);
// The last entry of the list.
void Last(Form1State& state);
// The first entry of the list.
void First(Form1State& state);

}  // namespace lumora::commands
