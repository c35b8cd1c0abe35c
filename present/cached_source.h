// Pictures decoded ahead of need by worker threads and kept in a bounded
// cache. The user-interface thread asks without waiting: a picture that is
// not ready is decoded on a worker, before anything prefetched, and the
// toolkit's Wake tells when it is there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/toolkit.h"
#include "present/picture_cache.h"
#include "present/picture_source.h"

namespace lumora::present {

class CachedSource final : public PictureSource {
 public:
  // direct decodes on the calling thread; each of workers gets a thread of
  // its own and is used only there (with no workers every fetch is direct).
  CachedSource(platform::Toolkit& toolkit, std::unique_ptr<PictureSource> direct,
               std::vector<std::unique_ptr<PictureSource>> workers, CacheLimits limits);
  // Lets running decodes finish and ends the threads.
  ~CachedSource() override;

  // From the cache, or decoded on the calling thread.
  platform::PicturePtr Fetch(const PictureRequest& request) override;
  // From the cache or a finished decode; otherwise the request goes to the
  // first free worker, ahead of the queue, and nullopt is returned. Only the
  // latest request waited for is answered with a Wake; the one before it is
  // dropped from the queue if it has not started. When every worker is busy
  // with pictures no longer asked for, the one begun last is cancelled.
  std::optional<platform::PicturePtr> TryFetch(const PictureRequest& request) override;
  // Queues these behind the request being waited for, dropping queued ones
  // that were not started; pictures cached or being decoded are skipped.
  void Prefetch(std::vector<PictureRequest> requests) override;

  // Decodes under way or queued, for tests and benchmarks.
  std::size_t Pending() const;

 private:
  struct Job {
    PictureRequest request;
    platform::FileStamp stamp;
    bool operator==(const Job&) const = default;
  };
  struct Ready {
    Job job;
    platform::PicturePtr picture;
  };
  // What one worker decodes, with m_mutex held to read or change it.
  struct Slot {
    PictureSource* decoder = nullptr;
    std::optional<Job> job;
    std::uint64_t started = 0;  // order of starting, for choosing what to cancel
    bool cancelled = false;
  };

  std::optional<Job> JobFor(const PictureRequest& request) const;
  bool Running(const Job& job) const;          // with m_mutex held
  bool RunningOrQueued(const Job& job) const;  // with m_mutex held
  bool Runnable() const;   // with m_mutex held: a worker may take the queue's front
  void CancelForWanted();  // with m_mutex held
  void Work(Slot& slot);

  platform::Toolkit& m_toolkit;
  std::unique_ptr<PictureSource> m_direct;
  std::vector<std::unique_ptr<PictureSource>> m_decoders;

  mutable std::mutex m_mutex;
  std::condition_variable m_queueChanged;
  PictureCache m_cache;
  std::deque<Job> m_queue;
  std::vector<Slot> m_slots;  // one per worker, never resized once the threads run
  std::uint64_t m_starts = 0;
  std::size_t m_runningPrefetches = 0;
  std::optional<Job> m_wanted;
  // The waited-for picture once decoded (null when it failed), held outside
  // the cache so that neither eviction nor the failure rule loses it.
  std::optional<Ready> m_ready;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace lumora::present
