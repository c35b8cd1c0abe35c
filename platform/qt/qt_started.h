// Whether Qt has started, for the decoding threads. A decode may begin before the QApplication
// exists, but Qt's image code may not run until it does (the application sets up the plugin
// paths its readers look in, unguarded), so such a decode waits here for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumora::platform::qt {

class QtStarted {
 public:
  // Started already, at the given ratio.
  explicit QtStarted(bool started = false, double devicePixelRatio = 1.0)
      : m_ratio(devicePixelRatio), m_started(started) {}

  // On the user-interface thread, once the QApplication exists.
  void Open(double devicePixelRatio) {
    m_ratio = devicePixelRatio;
    {
      std::lock_guard lock(m_mutex);
      m_started = true;
    }
    m_changed.notify_all();
  }
  // From any thread: blocks until Qt has started.
  void Await() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started; });
  }
  // Device pixels to the logical pixel: 1 until Qt has started, as the screen told ahead is
  // taken only where Qt does not scale.
  double DevicePixelRatio() const { return m_ratio; }

 private:
  std::atomic<double> m_ratio;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_started;  // under m_mutex
};

}  // namespace lumora::platform::qt
