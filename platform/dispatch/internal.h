#pragma once
// Shared by the files of the dispatch layer only.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/clock.h"

namespace dispatch {
class Timer;
}

namespace dispatch::detail {

// The work scheduled on one clock, ordered by due time, then by scheduling
// order.
struct TimerList {
  using Key = std::pair<TimePoint, uint64_t>;  // due time, scheduling order
  using Entry = std::pair<TimePoint, std::shared_ptr<Timer>>;

  void add(TimePoint due, std::shared_ptr<Timer> timer);
  void remove(const Timer* timer);
  // Takes out the earliest entry due at or before `limit`.
  std::optional<Entry> popDue(TimePoint limit);

  std::mutex mutex;
  std::condition_variable changed;  // signalled on an add that comes first, and on stop
  std::map<Key, std::shared_ptr<Timer>> entries;
  uint64_t nextOrder = 0;
  bool stopping = false;
};

// Serves the main queue until `done` returns true (main thread only). `done`
// must be made true by a block on the main queue or followed by
// wakeMainLoop(): the loop does not poll it.
void serveMainUntil(const std::function<bool()>& done);

// Told, on the main thread, each time the main loop is about to sleep, with
// the time it will wake at unless woken (none: only when woken). For tests
// of the loop; an empty function removes it. Main thread only.
using MainLoopWaitObserver = std::function<void(std::optional<std::chrono::steady_clock::time_point>)>;
void setMainLoopWaitObserver(MainLoopWaitObserver observer);
// Seams for tests of the program's end, to order a post against the close.
// `taking` runs on the posting thread once a block for a queue that finishes
// is judged taken, before it is queued (with the queue's label); `closing`
// on the main thread as finishQueues() is about to close the queues, and
// `closed` once they are closed, before it waits for their work. Empty
// functions remove them.
struct EndingSeams {
  std::function<void(const std::string& label)> taking;
  std::function<void()> closing;
  std::function<void()> closed;
};
void setEndingSeams(EndingSeams seams);

// Makes a waiting main loop look at its condition again.
void wakeMainLoop();

}  // namespace dispatch::detail
