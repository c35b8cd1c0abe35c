// The program's one window: its state and its event handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/form1_state.h"
#include "commands/key_table.h"
#include "platform/toolkit.h"
#include "present/auto_advance.h"
#include "present/picture_source.h"

namespace lumora::app {

class Form1 final : public platform::EventSink {
 public:
  // decodeWorkers: threads that decode pictures ahead of need; with none,
  // every picture is decoded when it is presented, on the calling thread.
  explicit Form1(platform::Toolkit& toolkit, int decodeWorkers = 0);

  // Start-up: places and shows the window, reads the folder, builds the list
  // and presents the first picture; ends the program on bad input.
  void Form_Load() override;
  // Ends the program at once; nothing is saved.
  void Form_Unload(int16_t& Cancel) override;
  // Runs the key's command from the key table, if any, then presents the
  // current picture again; after quit nothing runs.
  void Form_KeyDown(int16_t intKeycode, int16_t intShift) override;
  // Left button next, right button previous, then presents the current
  // picture again.
  void Form_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override;
  // As Form_MouseDown.
  void Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override;
  // The auto-advance wait's timer: presents the next picture once it is due.
  void Timer() override;
  // A decode finished: presents the current picture if it was waiting for it.
  void Woken() override;

  // Presents the current picture and, with an interval set, starts the wait
  // for the next one. When the picture is still being decoded, all of that
  // happens once it is there (see Woken); a later call supersedes it.
  void ShowPicture();
  // A presentation waits for its picture's decode.
  bool Waiting() const { return m_waiting; }

  const Form1State& State() const { return m_state; }
  const present::AutoAdvance& AutoAdvance() const { return m_autoAdvance; }

 private:
  // Shows the usage message and ends the program.
  void EndWithUsage();
  // A command arrived: the pending wait is over, the command runs, and
  // unless it ended the program the index is wrapped and the picture shown.
  void Answer(std::optional<commands::Command> command, int16_t argument);
  // The source behind the presentation, made once the component is probed.
  std::unique_ptr<present::PictureSource> MakeSource();
  void Present(platform::PicturePtr picture);
  // Asks for the pictures around the current one, ahead in the direction of travel.
  void PrefetchAround();

  platform::Toolkit& m_toolkit;
  Form1State m_state;
  std::unique_ptr<present::PictureSource> m_source;
  present::AutoAdvance m_autoAdvance;
  int m_decodeWorkers;
  bool m_waiting = false;
  bool m_presented = false;  // a picture has been on screen since the start
  int32_t m_lastIndex = 0;
  int m_direction = +1;
};

}  // namespace lumora::app
