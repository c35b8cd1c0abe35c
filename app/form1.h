// The program's one window: its state and its event handlers.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/key_table.h"
#include "geometry/fit.h"
#include "model/form1_state.h"
#include "platform/toolkit.h"
#include "present/auto_advance.h"
#include "present/picture_store.h"

namespace lumora::app {

class Form1 final : public platform::EventSink {
 public:
  explicit Form1(platform::Toolkit& toolkit);

  // Before the window: reads the folder, builds the list and, where the
  // screen is known, asks for the first picture at the size the window will
  // have.
  void Form_Initialize() override;
  // Start-up: places and shows the window and asks for the first picture;
  // ends the program on bad input.
  void Form_Load() override;
  // Ends the program at once, with status 0, or 2 after the usage message;
  // nothing is saved.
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

  // Presents the current picture and, with an interval set, starts the wait
  // for the next one. A picture that is still being decoded is presented
  // when it arrives, unless a later call asked for another meanwhile.
  void ShowPicture();
  // A presentation waits for its picture.
  bool Awaiting() const { return m_awaited.has_value(); }

  const Form1State& State() const { return m_state; }
  const present::AutoAdvance& AutoAdvance() const { return m_autoAdvance; }

 private:
  struct Awaited {
    present::Ticket ticket;
    present::PictureRequest request;
  };

  // Shows the usage message and ends the program.
  void EndWithUsage();
  // A command arrived: the pending wait is over, the command runs, and
  // unless it ended the program the index is wrapped and the picture shown.
  void Answer(std::optional<commands::Command> command, int16_t argument);
  // What to decode for an entry of the list, for the window as it is now, or
  // for a box of the given size.
  present::PictureRequest RequestFor(const std::string& entry) const;
  present::PictureRequest RequestFor(const std::string& entry, geometry::Size box) const;
  std::unique_ptr<present::Decoder> MakeDecoder(int slot);
  void PictureArrived(present::Ticket ticket, platform::PicturePtr picture);
  void Present(platform::PicturePtr picture);
  // Asks for the pictures around the current one, ahead in the direction of travel.
  void PrefetchAround();
  // Puts the list in name order, the first time only; until then the index is the first in
  // order's place in the list as it was read. Runs before a command moves the index (the slide
  // show's timer is started only by one) and before the neighbours are asked for.
  void SortOnce();

  platform::Toolkit& m_toolkit;
  Form1State m_state;
  present::AutoAdvance m_autoAdvance;
  // After m_state: its decodes, which may use objGflAx, end first.
  present::PictureStore m_pictures;
  std::optional<Awaited> m_awaited;
  // The entry of strFiles that comes first in the sorted list.
  std::size_t m_first = 0;
  int m_exitStatus = 0;
  bool m_presented = false;  // a picture has been on screen since the start
  bool m_sorted = false;     // strFiles is in name order
  int m_direction = +1;      // of travel through the list, as the last move went
};

}  // namespace lumora::app
