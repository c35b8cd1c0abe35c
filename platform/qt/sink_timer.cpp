#include "platform/qt/sink_timer.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <cmath>

namespace lumora::platform::qt {

SinkTimer::SinkTimer() {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { RunOut(); });
}

void SinkTimer::Start(double seconds) {
  m_due = false;
  const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2147483647.0) : 0.0;
  m_timer.start(static_cast<int>(std::lround(ms)));
}

void SinkTimer::Stop() {
  m_due = false;
  m_timer.stop();
}

void SinkTimer::Post(std::function<void()> task) {
  {
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(task));
    if (m_runScheduled) return;
    m_runScheduled = true;
    if (!m_begun) return;
  }
  ScheduleRunPosted();
}

void SinkTimer::Begin() {
  bool pending = false;
  {
    std::lock_guard lock(m_postMutex);
    m_begun = true;
    pending = m_runScheduled;
  }
  if (pending) ScheduleRunPosted();
}

// A bare event rather than a queued functor: nothing made on a decoding thread is then read on
// this one but the queue of tasks, which the mutex guards (and ThreadSanitizer sees guarded).
void SinkTimer::ScheduleRunPosted() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

void SinkTimer::customEvent(QEvent*) { RunPosted(); }

void SinkTimer::RunPosted() {
  if (m_holds > 0) return;  // Release schedules the run again
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_postMutex);
      if (m_posted.empty()) {
        m_runScheduled = false;
        return;
      }
      task = std::move(m_posted.front());
      m_posted.pop_front();
    }
    task();
  }
}

void SinkTimer::Release() {
  if (--m_holds != 0) return;
  if (m_due) {
    m_due = false;
    m_timer.start(0);
  }
  bool pending = false;
  {
    std::lock_guard lock(m_postMutex);
    pending = m_runScheduled && m_begun;
  }
  if (pending) ScheduleRunPosted();
}

void SinkTimer::RunOut() {
  if (m_holds > 0) {
    m_due = true;
    return;
  }
  if (m_sink != nullptr) m_sink->Timer();
}

}  // namespace lumora::platform::qt
