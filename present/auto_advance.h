// The timed slide show. After each presentation a wait starts on the
// toolkit's one-shot timer; when the clock has passed the interval the next
// picture is due. A command ends the wait instead of nesting inside it, and
// its own presentation starts a new one, so an interrupted wait never
// advances and nothing busy-waits.
#pragma once

#include <cstdint>
#include <optional>

#include "model/form1_state.h"
#include "platform/event_loop.h"

namespace lumora::present {

// The interval in days, in single precision: intDelay / 24 / 60 / 60.
float Threshold(int16_t intDelay);

class AutoAdvance {
 public:
  explicit AutoAdvance(platform::EventLoop& loop) : m_loop(loop) {}

  // After a presentation: starts the wait for the next picture from now, or,
  // with intDelay 0, stops; the picture stays on screen either way.
  void AfterPresentation(const Form1State& state);

  // Ends a pending wait without advancing.
  void EndWait();

  // The timer has run out. Once the clock is strictly past the interval,
  // ends the wait, moves lngIndex to the next picture and returns true (the
  // caller presents it); before that, arms the timer for the rest.
  bool OnTimer(Form1State& state);

  // When the pending wait started (days), or nullopt when none is pending.
  std::optional<double> WaitStart() const { return m_start; }

 private:
  void ArmFor(float threshold, double elapsed);

  platform::EventLoop& m_loop;
  std::optional<double> m_start;
};

}  // namespace lumora::present
