// The user-interface thread's event loop: painting, the clock, the one-shot
// timer, and the way back from the decoding threads.
#pragma once

#include <functional>

namespace lumora::platform {

// The clock's unit is the day; this many seconds make one.
inline constexpr double kSecondsPerDay = 24.0 * 60 * 60;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Lets pending paint events through so that what was drawn reaches the
  // screen; input, the timer and posted tasks wait for the event loop.
  virtual void PumpEvents() = 0;
  // From any thread: runs task on the user-interface thread, from the event
  // loop itself (never inside PumpEvents or a message box), in posting order.
  virtual void Post(std::function<void()> task) = 0;
  // A monotonic clock in days.
  virtual double Now() const = 0;
  // One-shot timer: EventSink::Timer runs once the given seconds have passed.
  // Starting it again replaces the pending one.
  virtual void StartTimer(double seconds) = 0;
  virtual void StopTimer() = 0;
};

}  // namespace lumora::platform
