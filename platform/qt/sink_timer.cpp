#include "platform/qt/sink_timer.h"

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

void SinkTimer::Wake() {
  if (m_wakePosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { DeliverWake(); }, Qt::QueuedConnection);
}

void SinkTimer::DeliverWake() {
  m_wakePosted = false;
  if (m_holds > 0) {
    m_wakeDue = true;
    return;
  }
  if (m_sink != nullptr) m_sink->Woken();
}

void SinkTimer::Release() {
  if (--m_holds != 0) return;
  if (m_due) {
    m_due = false;
    m_timer.start(0);
  }
  if (m_wakeDue) {
    m_wakeDue = false;
    Wake();
  }
}

void SinkTimer::RunOut() {
  if (m_holds > 0) {
    m_due = true;
    return;
  }
  if (m_sink != nullptr) m_sink->Timer();
}

}  // namespace lumora::platform::qt
