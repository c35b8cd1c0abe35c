#include "present/picture_store.h"

#include <algorithm>
#include <utility>

namespace lumora::present {

namespace {
// Pictures asked for closer together than this come from a held key or quick presses.
constexpr double kQuickDays = 0.1 / platform::kSecondsPerDay;
}  // namespace

PictureStore::PictureStore(platform::Decoding& decoding, const platform::Files& files,
                           platform::EventLoop& loop, MakeDecoder makeDecoder, CacheLimits limits,
                           Arrived arrived)
    : m_decoding(decoding),
      m_files(files),
      m_loop(loop),
      m_makeDecoder(std::move(makeDecoder)),
      m_arrived(std::move(arrived)),
      m_cache(limits),
      m_slots(std::max(1, decoding.DecodeThreads())) {}

PictureStore::~PictureStore() {
  for (Slot& slot : m_slots)
    if (slot.job) slot.decoder->SetCancelled(true);
  std::unique_lock lock(m_running->mutex);
  m_running->done.wait(lock, [this] { return m_running->count == 0; });
}

PictureStore::Job PictureStore::JobFor(const PictureRequest& request) const {
  // A file that cannot be looked at has no version to cache it by; it is
  // decoded (and fails) every time.
  return Job{request, m_files.Stamp(request.path), 0};
}

const PictureStore::Slot* PictureStore::RunningSlot(const Job& key) const {
  for (const Slot& slot : m_slots)
    if (slot.job && slot.job->SameAs(key)) return &slot;
  return nullptr;
}

PictureStore::Slot* PictureStore::RunningSlot(const Job& key) {
  return const_cast<Slot*>(std::as_const(*this).RunningSlot(key));
}

std::deque<PictureStore::Job>::iterator PictureStore::Queued(const Job& key) {
  return std::find_if(m_queue.begin(), m_queue.end(),
                      [&](const Job& queued) { return queued.SameAs(key); });
}

std::deque<PictureStore::Job>::const_iterator PictureStore::Queued(const Job& key) const {
  return std::find_if(m_queue.begin(), m_queue.end(),
                      [&](const Job& queued) { return queued.SameAs(key); });
}

std::variant<platform::PicturePtr, Ticket> PictureStore::Fetch(const PictureRequest& request) {
  if (!m_lastAsked || !(*m_lastAsked == request)) {
    const double now = m_loop.Now();
    m_askedSoonAfter = m_lastAsked && now - m_lastAskedAt < kQuickDays;
    m_lastAsked = request;
    m_lastAskedAt = now;
  }
  Job job = JobFor(request);
  if (job.stamp) {
    if (auto hit = m_cache.Find(request, *job.stamp)) return hit;
  }
  // The picture asked for before is not looked at any more.
  if (m_wanted && !m_wanted->SameAs(job)) {
    if (auto stale = Queued(*m_wanted); stale != m_queue.end()) m_queue.erase(stale);
  }
  // A picture decoding already needs no thread of another; one giving up does.
  bool runs = false;
  if (Slot* running = RunningSlot(job)) {
    job.ticket = running->job->ticket;
    // Asked for now, it no longer holds a prefetch's thread.
    running->prefetch = false;
    runs = !running->cancelled;
  } else {
    if (auto queued = Queued(job); queued != m_queue.end()) {
      job.ticket = queued->ticket;
      m_queue.erase(queued);
    } else {
      job.ticket = ++m_lastTicket;
    }
    m_queue.push_front(job);
  }
  m_wanted = job;
  CancelForWanted(runs);
  Dispatch();
  return job.ticket;
}

void PictureStore::Prefetch(const std::vector<PictureRequest>& requests) {
  m_ahead = requests;
  std::deque<Job> queue;
  if (m_wanted) {
    if (auto wanted = Queued(*m_wanted); wanted != m_queue.end()) queue.push_back(*wanted);
  }
  for (const PictureRequest& request : requests) {
    Job job = JobFor(request);
    if (job.stamp && m_cache.Find(request, *job.stamp)) continue;
    if (RunningSlot(job)) continue;
    if (std::any_of(queue.begin(), queue.end(), [&](const Job& q) { return q.SameAs(job); }))
      continue;
    // Asked for again before it began: it keeps its ticket.
    const auto before = Queued(job);
    job.ticket = before != m_queue.end() ? before->ticket : ++m_lastTicket;
    queue.push_back(std::move(job));
  }
  m_queue = std::move(queue);
  Dispatch();
}

std::size_t PictureStore::Pending() const {
  return m_queue.size() + std::count_if(m_slots.begin(), m_slots.end(),
                                        [](const Slot& slot) { return slot.job.has_value(); });
}

bool PictureStore::Runnable() const {
  if (m_queue.empty()) return false;
  if (IsWanted(m_queue.front())) return true;
  // The picture someone waits for decodes alone: side by side, decodes share
  // the cores and each takes longer. One begun ahead of need keeps its one
  // thread whatever runs beside it, so the next may begin: keys pressed faster
  // than pictures decode then find theirs begun.
  if (m_wanted) {
    if (Queued(*m_wanted) != m_queue.end()) return false;
    if (const Slot* running = RunningSlot(*m_wanted); running && !running->ahead) return false;
  }
  // Prefetches leave a thread free for the picture asked for next, unless a held key asks for the
  // next ones faster than one thread decodes them: then they begin two ahead, on every thread.
  const int slots = static_cast<int>(m_slots.size());
  const int prefetchThreads = Quick() ? slots : std::max(1, slots - 1);
  const auto runningPrefetches =
      std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.prefetch; });
  return runningPrefetches < prefetchThreads;
}

bool PictureStore::Quick() const {
  return m_askedSoonAfter && m_loop.Now() - m_lastAskedAt < kQuickDays;
}

void PictureStore::Dispatch() {
  for (int slot = 0; slot < static_cast<int>(m_slots.size()) && Runnable(); ++slot) {
    if (m_slots[slot].job) continue;
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    Start(slot, std::move(job));
  }
}

void PictureStore::Start(int index, Job job) {
  Slot& slot = m_slots[index];
  if (!slot.decoder) slot.decoder = m_makeDecoder(index);
  if (slot.cancelled) slot.decoder->SetCancelled(false);
  slot.cancelled = false;
  slot.prefetch = !IsWanted(job);
  slot.ahead = slot.prefetch;
  slot.started = ++m_starts;
  slot.job = job;
  {
    std::lock_guard lock(m_running->mutex);
    ++m_running->count;
  }
  m_decoding.RunDecode([this, index, decoder = slot.decoder.get(), request = job.request,
                        ahead = slot.prefetch, loop = &m_loop, running = m_running,
                        alive = std::weak_ptr<int>(m_alive)] {
    Decoded decoded = decoder->Decode(request, ahead);
    // Posted before the count goes down, so a store that outlives the decode
    // sees its result.
    loop->Post([this, index, alive, decoded = std::move(decoded)]() mutable {
      if (!alive.expired()) Finished(index, std::move(decoded));
    });
    {
      std::lock_guard lock(running->mutex);
      --running->count;
    }
    running->done.notify_all();
  });
}

bool PictureStore::AskedAhead(const Job& job) const {
  return std::find(m_ahead.begin(), m_ahead.end(), job.request) != m_ahead.end();
}

void PictureStore::CancelForWanted(bool wantedRuns) {
  // A held key asks for new pictures faster than they decode: rather than
  // wait for a decode nobody looks at any more, stop the latest begun. While
  // the picture asked for decodes already, only one passed over gives way, not
  // one decoding ahead of it.
  Slot* latest = nullptr;
  for (Slot& slot : m_slots) {
    if (!slot.job) return;  // a thread is free
    if (slot.cancelled || IsWanted(*slot.job)) continue;
    if (wantedRuns && AskedAhead(*slot.job)) continue;
    if (!slot.decoder->CanCancel(slot.job->request)) continue;
    if (latest == nullptr || slot.started > latest->started) latest = &slot;
  }
  if (latest == nullptr) return;
  latest->cancelled = true;
  latest->decoder->SetCancelled(true);
}

void PictureStore::Finished(int index, Decoded decoded) {
  Slot& slot = m_slots[index];
  const Job job = std::move(*slot.job);
  slot.job.reset();
  slot.prefetch = false;
  if (decoded.gaveUp) {
    // Given up, not failed: still asked for, it is decoded anew.
    if (IsWanted(job) && Queued(job) == m_queue.end()) m_queue.push_front(job);
    Dispatch();
    return;
  }
  if (job.stamp) m_cache.Put(job.request, *job.stamp, decoded.picture);
  if (IsWanted(job)) m_wanted.reset();
  Dispatch();
  m_arrived(job.ticket, std::move(decoded.picture));
}

}  // namespace lumora::present
