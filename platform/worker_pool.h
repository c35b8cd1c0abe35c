// A fixed set of threads that run jobs in the order they are given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::platform {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Runs the jobs already given, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return static_cast<int>(m_threads.size()); }
  // From any thread.
  void Run(std::function<void()> job);

 private:
  void Work();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace lumora::platform
