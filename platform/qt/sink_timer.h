// The one-shot timer that calls EventSink::Timer, and the tasks posted from
// the decoding threads, both held back while the toolkit runs a nested event
// loop of its own so that the sink is never entered from inside another of
// its calls.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/window.h"

namespace lumora::platform::qt {

class SinkTimer final : public QObject {
 public:
  SinkTimer();

  void SetEventSink(EventSink* sink) { m_sink = sink; }
  // Replaces any pending run-out with one after the given seconds.
  void Start(double seconds);
  void Stop();
  // Safe from any thread: task runs soon on this object's thread, in
  // posting order; tasks posted before Begin wait for it.
  void Post(std::function<void()> task);
  // The event loop's application is there: posted tasks may be run.
  void Begin();

  // While held, a run-out and the posted tasks wait; the last Release lets
  // them through from the main event loop.
  void Hold() { ++m_holds; }
  void Release();

 protected:
  void customEvent(QEvent* event) override;

 private:
  void RunOut();
  void RunPosted();
  void ScheduleRunPosted();

  QTimer m_timer;
  EventSink* m_sink = nullptr;
  int m_holds = 0;
  bool m_due = false;
  std::mutex m_postMutex;
  std::deque<std::function<void()>> m_posted;
  bool m_runScheduled = false;  // under m_postMutex
  bool m_begun = false;         // under m_postMutex
};

// Holds the timer for the life of a scope.
class TimerHold {
 public:
  explicit TimerHold(SinkTimer& timer) : m_timer(timer) { m_timer.Hold(); }
  ~TimerHold() { m_timer.Release(); }
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;

 private:
  SinkTimer& m_timer;
};

}  // namespace lumora::platform::qt
