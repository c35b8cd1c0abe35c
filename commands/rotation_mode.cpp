/*
 * Steps lngRotation in place; it must already be 0 to 2.
 */
#include "commands/rotation_mode.h"

namespace lumora::commands {

void CycleRotationMode(Form1State& state) {
  state.lngRotation = state.lngRotation + 1;
  if (state.lngRotation == 3) state.lngRotation = 0;
}

}  // namespace lumora::commands
