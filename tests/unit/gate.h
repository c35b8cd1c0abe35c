// A gate that threads wait at until a test opens it, with a timeout so that a
// broken test fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace lumora::testing {

class Gate {
 public:
  // Blocks while `name` is held, up to ten seconds; notes that it arrived.
  void Pass(const std::string& name) {
    std::unique_lock lock(m_mutex);
    m_arrived.insert(name);
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_held.count(name); });
  }
  void Hold(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_held.insert(name);
  }
  void Release(const std::string& name) {
    {
      std::lock_guard lock(m_mutex);
      m_held.erase(name);
    }
    m_changed.notify_all();
  }
  // Waits up to the timeout for a thread to reach Pass(name).
  bool AwaitArrival(const std::string& name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_arrived.count(name) > 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<std::string> m_held;
  std::set<std::string> m_arrived;
};

}  // namespace lumora::testing
