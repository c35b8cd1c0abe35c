/*
 * Worker threads share one queue under one mutex: Run appends a job and wakes a sleeper, and Work
 * takes the front job, runs it with the lock released, then looks again.
 */
#include "platform/worker_pool.h"

#include <algorithm>

namespace lumora::platform {

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) m_threads.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (auto& thread : m_threads) thread.join();
}

void WorkerPool::Run(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_changed.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    // The wait ends with an empty queue only when stopping, so jobs queued before the destructor
    // still run.
    if (m_jobs.empty()) return;
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes on this thread, not under the lock
    lock.lock();
  }
}

}  // namespace lumora::platform
