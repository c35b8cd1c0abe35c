#include "commands/dispatch.h"

#include "commands/caption.h"
#include "commands/help.h"
#include "commands/interval.h"
#include "commands/navigation.h"
#include "commands/placement.h"
#include "commands/quit.h"
#include "commands/rotation_mode.h"

// A command added to the enum without a case here must not build.
#pragma GCC diagnostic error "-Wswitch"

namespace lumora::commands {

AfterCommand RunCommand(Command command, int16_t argument, Form1State& state,
                        platform::Toolkit& toolkit) {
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
      ToggleCaption(toolkit.Caption());
      break;
    case Command::RotationMode:
      CycleRotationMode(state);
      break;
    case Command::FullScreen:
      ToggleFullScreen(state, toolkit);
      break;
    case Command::Quit:
      Quit(toolkit);
      return AfterCommand::Nothing;
    case Command::MoveRight:
      MoveRight(toolkit);
      break;
    case Command::MoveLeft:
      MoveLeft(toolkit);
      break;
    case Command::MoveUp:
      MoveUp(toolkit);
      break;
    case Command::MoveDown:
      MoveDown(toolkit);
      break;
    case Command::Grow:
      Grow(toolkit);
      break;
    case Command::Shrink:
      Shrink(toolkit);
      break;
    case Command::PresetTopRight:
      Preset(toolkit, Corner::TopRight);
      break;
    case Command::PresetTopLeft:
      Preset(toolkit, Corner::TopLeft);
      break;
    case Command::PresetBottomLeft:
      Preset(toolkit, Corner::BottomLeft);
      break;
    case Command::PresetBottomRight:
      Preset(toolkit, Corner::BottomRight);
      break;
    case Command::Help:
      ShowHelp(toolkit);
      break;
    case Command::Interval:
      SetInterval(state, argument);
      break;
  }
  return AfterCommand::CommonStep;
}

}  // namespace lumora::commands
