// The program's one window: its state and its event handlers.
#pragma once

#include <cstdint>
#include <memory>

#include "app/form1_state.h"
#include "platform/toolkit.h"
#include "present/picture_source.h"

namespace lumora::app {

class Form1 final : public platform::EventSink {
 public:
  explicit Form1(platform::Toolkit& toolkit);

  // Start-up: places and shows the window, reads the folder, builds the list
  // and presents the first picture; ends the program on bad input.
  void Form_Load() override;
  // Ends the program at once; nothing is saved.
  void Form_Unload(int16_t& Cancel) override;
  void Form_KeyDown(int16_t intKeycode, int16_t intShift) override;
  void Form_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override;
  void Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) override;
  void Timer() override;

  // Presents the current picture.
  void ShowPicture();

  const Form1State& State() const { return m_state; }

 private:
  // Shows the usage message and ends the program.
  void EndWithUsage();

  platform::Toolkit& m_toolkit;
  Form1State m_state;
  std::unique_ptr<present::PictureSource> m_source;
};

}  // namespace lumora::app
