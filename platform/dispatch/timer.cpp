/*
 * Turns a delay and an optional interval into blocks posted on a queue. A timer waits in its
 * clock's list until fire() posts a block that calls run(); a repeating timer re-enters the list
 * before that post. Both steps check the flags under the timer's mutex, so invalidating between
 * post and run still stops the block.
 */
#include "platform/dispatch/timer.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/internal.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"

namespace dispatch {
namespace {

// As for run-loop timers: a shorter interval could keep a virtual clock's
// advance() busy for ever.
constexpr Nanoseconds kMinimumInterval = std::chrono::microseconds(100);

}  // namespace

Timer::Timer(Key, std::shared_ptr<Queue> queue, Nanoseconds interval, Block block,
             std::weak_ptr<detail::TimerList> list)
    : queue_(std::move(queue)),
      block_(std::make_shared<const Block>(std::move(block))),
      interval_(interval),
      list_(std::move(list)) {}

std::shared_ptr<Timer> Timer::schedule(std::shared_ptr<Queue> queue, double delaySeconds,
                                       double intervalSeconds, Block block) {
  if (!queue || !block) {
    fnd::log("dispatch: a timer needs a queue and a block");
    return nullptr;
  }
  Nanoseconds interval{0};
  if (intervalSeconds > 0) interval = std::max(fromSeconds(intervalSeconds), kMinimumInterval);
  const Nanoseconds delay = delaySeconds > 0 ? fromSeconds(delaySeconds) : Nanoseconds{0};

  // Held for the whole call, so the due time and the list come from the same clock.
  std::shared_ptr<Clock> clock = dispatch::clock();
  auto timer = std::make_shared<Timer>(Key{}, std::move(queue), interval, std::move(block),
                                       clock->sharedTimerList());
  const TimePoint now = clock->now();
  if (delay.count() == 0) {
    timer->fire(clock->timerList(), now, now);
  } else {
    clock->timerList().add(now + delay, timer);
  }
  return timer;
}

std::shared_ptr<Queue> Timer::fire(detail::TimerList& list, TimePoint due, TimePoint now) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_ || ran_) return nullptr;
    queue = queue_;
    if (interval_.count() > 0) {
      TimePoint next = due + interval_;
      // With due 0, interval 10 ms and now 35 ms, next is 10, then 10 + 10 * (25 / 10 + 1) = 40:
      // later than now and still in step.
      if (next <= now) next += interval_ * ((now - next) / interval_ + 1);  // skip missed firings
      // Added under the mutex: otherwise an invalidate() in between could remove the timer first
      // and leave a stale entry.
      list.add(next, shared_from_this());
    }
  }
  queue->async([self = shared_from_this()] { self->run(); });
  return queue;
}

void Timer::run() {
  std::shared_ptr<const Block> block;
  std::shared_ptr<Queue> queue;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_ || ran_) return;
    block = block_;
    if (interval_.count() == 0) {
      // Set before the block runs, so isValid() is already false inside a one-shot block.
      ran_ = true;
      block_.reset();
      queue = std::move(queue_);
    }
  }
  // The block stays alive while it runs, even if it invalidates its timer.
  (*block)();
}

void Timer::invalidate() {
  // Destroying captures may call back into this timer, and destroying the queue may join a worker
  // waiting in run() for this mutex; either would deadlock under the lock.
  std::shared_ptr<const Block> block;  // both released after the lock
  std::shared_ptr<Queue> queue;
  std::shared_ptr<detail::TimerList> list;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    block = std::move(block_);
    queue = std::move(queue_);
    list = list_.lock();
  }
  if (list) list->remove(this);
}

bool Timer::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !invalidated_ && !ran_;
}

double Timer::intervalSeconds() const { return toSeconds(interval_); }

// The timer isn't handed back, so the caller can't cancel it; the list entry, then the posted
// block, keeps it alive.
void after(double delaySeconds, std::shared_ptr<Queue> queue, std::function<void()> block) {
  Timer::schedule(std::move(queue), delaySeconds, 0, std::move(block));
}

}  // namespace dispatch
