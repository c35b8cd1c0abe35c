// A count of things under way, such as decodes, kept by the scopes they run in.
#pragma once

#include <atomic>

namespace gflax {

// Adds one to count for as long as it lives.
class Counted {
 public:
  explicit Counted(std::atomic<int>& count) : m_count(count) {
    m_count.fetch_add(1, std::memory_order_relaxed);
  }
  ~Counted() { m_count.fetch_sub(1, std::memory_order_relaxed); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  std::atomic<int>& m_count;
};

}  // namespace gflax
