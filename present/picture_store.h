// Decoded pictures, kept in a bounded cache and decoded ahead of need on the
// toolkit's decoding threads. Everything here runs on the user-interface
// thread; a decoding thread only decodes, and posts the result back with the
// ticket of the request it answers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/decoding.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "present/decoder.h"
#include "present/picture_cache.h"

namespace lumora::present {

// Names one decode of one version of a file; never 0.
using Ticket = std::uint64_t;

class PictureStore {
 public:
  // Runs on the user-interface thread for every decode that finished, with
  // its ticket; the picture is null when the file cannot be decoded.
  using Arrived = std::function<void(Ticket, platform::PicturePtr)>;
  // Makes the decoder of decoding thread `slot` (0 first), once it is needed.
  using MakeDecoder = std::function<std::unique_ptr<Decoder>(int slot)>;

  PictureStore(platform::Decoding& decoding, const platform::Files& files,
               platform::EventLoop& loop, MakeDecoder makeDecoder, CacheLimits limits,
               Arrived arrived);
  // Cancels the decodes under way and waits for them; their results are dropped.
  ~PictureStore();
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;

  // The picture at once when it is cached for the file as it is now;
  // otherwise the ticket that Arrived will give with it. The request is
  // decoded before anything prefetched, and no prefetch begins until it is
  // done, unless its decode was begun as a prefetch (on one thread, then); the
  // one asked for before, if not begun, is dropped. When every thread is busy with
  // pictures no longer asked for, the one begun last gives way; while the
  // request decodes already, only one that is not among those last prefetched.
  std::variant<platform::PicturePtr, Ticket> Fetch(const PictureRequest& request);
  // Decodes these ahead, in this order, in place of those prefetched before
  // and not begun; pictures cached or being decoded are skipped. A thread is
  // left free for the picture asked for next, but while pictures are asked for
  // less than 0.1 s apart (a held key), prefetches take every thread.
  void Prefetch(const std::vector<PictureRequest>& requests);

  // Decodes under way or queued.
  std::size_t Pending() const;

 private:
  struct Job {
    PictureRequest request;
    std::optional<platform::FileStamp> stamp;  // none: never cached
    Ticket ticket = 0;
    bool SameAs(const Job& other) const { return request == other.request && stamp == other.stamp; }
  };
  struct Slot {
    std::unique_ptr<Decoder> decoder;
    std::optional<Job> job;
    std::uint64_t started = 0;  // order of starting, for choosing what gives way
    bool prefetch = false;      // counted among the prefetches: nobody has asked for it yet
    bool ahead = false;         // begun as a prefetch, so decoding on one thread
    bool cancelled = false;
  };
  // Decodes under way, counted apart from the posts so that the destructor
  // can wait for them.
  struct Running {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
  };

  Job JobFor(const PictureRequest& request) const;
  const Slot* RunningSlot(const Job& key) const;
  Slot* RunningSlot(const Job& key);
  std::deque<Job>::iterator Queued(const Job& key);
  std::deque<Job>::const_iterator Queued(const Job& key) const;
  bool IsWanted(const Job& job) const { return m_wanted && m_wanted->SameAs(job); }
  bool Runnable() const;  // the queue's front may start on a free thread
  // Pictures asked for one after another in quick succession, as a held key asks for them.
  bool Quick() const;
  void Dispatch();
  void Start(int slot, Job job);
  void CancelForWanted(bool wantedRuns);
  bool AskedAhead(const Job& job) const;
  void Finished(int slot, Decoded decoded);

  platform::Decoding& m_decoding;
  const platform::Files& m_files;
  platform::EventLoop& m_loop;
  MakeDecoder m_makeDecoder;
  Arrived m_arrived;
  PictureCache m_cache;
  std::vector<Slot> m_slots;
  std::deque<Job> m_queue;
  std::optional<Job> m_wanted;                // the latest fetch that had to wait
  std::vector<PictureRequest> m_ahead;        // the latest pictures to prefetch
  std::optional<PictureRequest> m_lastAsked;  // the latest picture fetched
  double m_lastAskedAt = 0;                   // when, in days
  bool m_askedSoonAfter = false;              // soon after the one before it
  Ticket m_lastTicket = 0;
  std::uint64_t m_starts = 0;
  std::shared_ptr<Running> m_running = std::make_shared<Running>();
  // Posts that arrive after the store is gone find this expired.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace lumora::present
