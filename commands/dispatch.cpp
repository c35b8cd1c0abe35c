#include "commands/dispatch.h"

#include "commands/help.h"
#include "commands/placement.h"
#include "model/navigation.h"

// A command added to the enum without a case here must not build.
#pragma GCC diagnostic error "-Wswitch"

namespace lumora::commands {

namespace {

// 2, 0, 1, 2, and so on.
void CycleRotationMode(Form1State& state) {
  state.lngRotation = state.lngRotation + 1;
  if (state.lngRotation == 3) state.lngRotation = 0;
}

}  // namespace

AfterCommand RunCommand(Command command, int16_t argument, Form1State& state,
                        platform::Toolkit& toolkit) {
  platform::Window& form = toolkit.Form();
  switch (command) {
    case Command::Previous:
      Previous(state);
      break;
    case Command::Next:
      Next(state);
      break;
    case Command::Last:
      Last(state);
      break;
    case Command::First:
      First(state);
      break;
    case Command::CaptionToggle:
      // The presentation leaves the caption's visibility alone, so the choice
      // holds for later pictures.
      toolkit.Caption().SetVisible(!toolkit.Caption().Visible());
      break;
    case Command::RotationMode:
      CycleRotationMode(state);
      break;
    case Command::FullScreen:
      ToggleFullScreen(state, form);
      break;
    case Command::Quit:
      // The unload handler ends the program; nothing may run after it.
      form.Unload();
      return AfterCommand::Nothing;
    case Command::MoveRight:
      MoveRight(form, toolkit);
      break;
    case Command::MoveLeft:
      MoveLeft(form);
      break;
    case Command::MoveUp:
      MoveUp(form);
      break;
    case Command::MoveDown:
      MoveDown(form, toolkit);
      break;
    case Command::Grow:
      Grow(form, toolkit);
      break;
    case Command::Shrink:
      Shrink(form, toolkit);
      break;
    case Command::PresetTopRight:
      Preset(form, toolkit, Corner::TopRight);
      break;
    case Command::PresetTopLeft:
      Preset(form, toolkit, Corner::TopLeft);
      break;
    case Command::PresetBottomLeft:
      Preset(form, toolkit, Corner::BottomLeft);
      break;
    case Command::PresetBottomRight:
      Preset(form, toolkit, Corner::BottomRight);
      break;
    case Command::Help:
      toolkit.MessageBox(HelpText());
      break;
    case Command::Interval:
      state.intDelay = argument;
      break;
  }
  return AfterCommand::CommonStep;
}

}  // namespace lumora::commands
