#pragma once
// Work at a time of the clock: one-shot delayed blocks and repeating timers
// (run-loop timers and the display link target the main queue). Times are
// read from the clock that is current when the work is scheduled.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/clock.h"

namespace dispatch {

class Queue;

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void()>;

  // Runs `block` on `queue` once `delaySeconds` of clock time have passed,
  // and then every `intervalSeconds` when that is above 0 (intervals below
  // 0.1 ms count as 0.1 ms). A delay of 0 or less posts the first run at
  // once. The timer keeps the queue and the block until it is invalidated or
  // a one-shot timer has run. A null queue or block schedules nothing and
  // yields nullptr.
  static std::shared_ptr<Timer> schedule(std::shared_ptr<Queue> queue, double delaySeconds,
                                         double intervalSeconds, Block block);

  // Stops the timer and releases its block. A run already posted is dropped;
  // one that is running on another thread finishes.
  void invalidate();
  // False once invalidated, or once a one-shot timer has run.
  bool isValid() const;
  double intervalSeconds() const;

  // Called by the clock when the timer is due: posts a run and, for a
  // repeating timer, schedules the next one. Returns the queue posted to, or
  // nullptr when the timer is no longer valid.
  std::shared_ptr<Queue> fire(detail::TimerList& list, TimePoint due, TimePoint now);

  // Construction goes through schedule(); the key keeps it there.
  class Key {
    Key() = default;
    friend class Timer;
  };
  Timer(Key, std::shared_ptr<Queue> queue, Nanoseconds interval, Block block,
        std::weak_ptr<detail::TimerList> list);

 private:
  void run();

  mutable std::mutex mutex_;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<const Block> block_;
  const Nanoseconds interval_;  // 0: one-shot
  std::weak_ptr<detail::TimerList> list_;
  bool invalidated_ = false;
  bool ran_ = false;
};

// Runs `block` on `queue` after `delaySeconds` of clock time.
void after(double delaySeconds, std::shared_ptr<Queue> queue, std::function<void()> block);

}  // namespace dispatch
