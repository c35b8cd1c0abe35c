/*
 * Serves pictures from a cache filled by worker threads, one per decoder. TryFetch answers from a
 * finished decode or the cache; otherwise it records the request as m_wanted, puts it at the front
 * of m_queue and returns at once. A worker in Work takes the front job, decodes it unlocked,
 * stores the result and, if it is still wanted, leaves it in m_ready and calls Wake, after which
 * TryFetch can collect it. Prefetch refills the queue behind the wanted job. m_mutex guards the
 * queue, slots, cache, m_wanted and m_ready.
 */
#include "present/cached_source.h"

#include <algorithm>

namespace lumora::present {

CachedSource::CachedSource(platform::Toolkit& toolkit, std::unique_ptr<PictureSource> direct,
                           std::vector<std::unique_ptr<PictureSource>> workers, CacheLimits limits)
    : m_toolkit(toolkit),
      m_direct(std::move(direct)),
      m_decoders(std::move(workers)),
      m_cache(limits) {
  m_slots.reserve(m_decoders.size());
  for (auto& decoder : m_decoders) {
    Slot slot;
    slot.decoder = decoder.get();
    m_slots.push_back(std::move(slot));
  }
  // The slots are complete before the first thread starts: each thread keeps a reference to its
  // own, and Running scans them all.
  for (auto& slot : m_slots) m_threads.emplace_back([this, &slot] { Work(slot); });
}

CachedSource::~CachedSource() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Queued jobs are dropped, so the joins wait only for decodes already under way.
    m_queue.clear();
  }
  m_queueChanged.notify_all();
  for (auto& thread : m_threads) thread.join();
}

std::optional<CachedSource::Job> CachedSource::JobFor(const PictureRequest& request) const {
  // A file that cannot be looked at is never cached; it is decoded (and
  // fails) every time.
  const auto stamp = m_toolkit.Stamp(request.path);
  if (!stamp) return std::nullopt;
  return Job{request, *stamp};
}

bool CachedSource::Running(const Job& job) const {
  return std::any_of(m_slots.begin(), m_slots.end(),
                     [&](const Slot& slot) { return slot.job == job; });
}

bool CachedSource::RunningOrQueued(const Job& job) const {
  return Running(job) || std::find(m_queue.begin(), m_queue.end(), job) != m_queue.end();
}

platform::PicturePtr CachedSource::Fetch(const PictureRequest& request) {
  const auto job = JobFor(request);
  if (job) {
    std::lock_guard lock(m_mutex);
    if (auto hit = m_cache.Find(job->request, job->stamp)) return hit;
  }
  // Decoded without the lock, so workers go on meanwhile; one of them may decode the same picture,
  // and the later Put replaces the earlier.
  auto picture = m_direct->Fetch(request);
  if (job) {
    std::lock_guard lock(m_mutex);
    m_cache.Put(job->request, job->stamp, picture);
  }
  return picture;
}

std::optional<platform::PicturePtr> CachedSource::TryFetch(const PictureRequest& request) {
  const auto job = JobFor(request);
  if (!job || m_threads.empty()) {
    {
      std::lock_guard lock(m_mutex);
      m_wanted.reset();
    }
    return Fetch(request);
  }
  std::lock_guard lock(m_mutex);
  // Looked at before the cache because a failed decode is kept only here: the caller then gets an
  // optional holding null, not nullopt, and knows the decode is over.
  if (m_ready && m_ready->job == *job) {
    auto picture = std::move(m_ready->picture);
    m_ready.reset();
    m_wanted.reset();
    return picture;
  }
  if (auto hit = m_cache.Find(job->request, job->stamp)) {
    m_wanted.reset();
    return hit;
  }
  // The request waited for before is stale now: dropped unless it started.
  if (m_wanted && !(*m_wanted == *job)) std::erase(m_queue, *m_wanted);
  m_wanted = job;
  m_ready.reset();
  // A job already running is left alone, even one being cancelled: Work queues it again if the
  // decode gives up while it is wanted.
  if (!Running(*job)) {
    std::erase(m_queue, *job);
    m_queue.push_front(*job);
    CancelForWanted();
    m_queueChanged.notify_one();
  }
  return std::nullopt;
}

void CachedSource::CancelForWanted() {
  // A held key asks for a new picture faster than pictures decode: rather
  // than wait for a decode nobody looks at any more, stop the latest begun.
  Slot* latest = nullptr;
  for (Slot& slot : m_slots) {
    if (!slot.job) return;  // a worker is free
    if (slot.cancelled || (m_wanted && *slot.job == *m_wanted)) continue;
    if (!slot.decoder->CanCancel(slot.job->request)) continue;
    if (latest == nullptr || slot.started > latest->started) latest = &slot;
  }
  if (latest == nullptr) return;
  latest->cancelled = true;
  latest->decoder->SetCancelled(true);
}

void CachedSource::Prefetch(std::vector<PictureRequest> requests) {
  if (m_threads.empty()) return;
  std::vector<Job> jobs;
  // Stamps are taken before the lock, so the workers are not held up by those calls.
  for (auto& request : requests)
    if (auto job = JobFor(request)) jobs.push_back(std::move(*job));
  std::lock_guard lock(m_mutex);
  const bool wantedQueued =
      m_wanted && std::find(m_queue.begin(), m_queue.end(), *m_wanted) != m_queue.end();
  m_queue.clear();
  if (wantedQueued) m_queue.push_back(*m_wanted);
  for (auto& job : jobs) {
    if (RunningOrQueued(job) || (m_ready && m_ready->job == job)) continue;
    if (m_cache.Find(job.request, job.stamp)) continue;
    m_queue.push_back(std::move(job));
  }
  m_queueChanged.notify_all();
}

std::size_t CachedSource::Pending() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size() + std::count_if(m_slots.begin(), m_slots.end(),
                                        [](const Slot& slot) { return slot.job.has_value(); });
}

bool CachedSource::Runnable() const {
  if (m_queue.empty()) return false;
  if (m_wanted && m_queue.front() == *m_wanted) return true;
  // Prefetches leave a worker free for the picture asked for next.
  const std::size_t prefetchWorkers = std::max<std::size_t>(1, m_threads.size() - 1);
  // With 4 workers at most 3 prefetches run at once; a single worker still takes them, one at a
  // time.
  return m_runningPrefetches < prefetchWorkers;
}

void CachedSource::Work(Slot& slot) {
  PictureSource& decoder = *slot.decoder;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_queueChanged.wait(lock, [this] { return m_stopping || Runnable(); });
    if (m_stopping) return;
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    // Decided once and kept to the end, so the count goes down exactly when it went up, even if
    // m_wanted changes during the decode.
    const bool prefetch = !(m_wanted && *m_wanted == job);
    if (prefetch) ++m_runningPrefetches;
    slot.job = job;
    slot.started = ++m_starts;
    // Cleared under the lock, just before the next decode, so a cancel meant for the last job does
    // not stop this one.
    if (slot.cancelled) decoder.SetCancelled(false);
    slot.cancelled = false;
    lock.unlock();
    platform::PicturePtr picture = decoder.Fetch(job.request);
    lock.lock();
    if (prefetch) --m_runningPrefetches;
    // One prefetch fewer may make Runnable true for workers that are asleep.
    m_queueChanged.notify_all();
    slot.job.reset();
    // A decode that finished before the cancel reached it is as good as any.
    if (slot.cancelled && !picture) {
      // Given up, not failed: asked for again meanwhile, it is decoded anew.
      if (m_wanted && *m_wanted == job && !RunningOrQueued(job)) m_queue.push_front(job);
      continue;
    }
    m_cache.Put(job.request, job.stamp, picture);
    if (m_wanted && *m_wanted == job) {
      m_ready = Ready{job, std::move(picture)};
      lock.unlock();
      m_toolkit.Wake();
      lock.lock();
    }
  }
}

}  // namespace lumora::present
