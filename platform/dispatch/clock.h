#pragma once
// The one clock that all timed work reads: timers, delayed blocks,
// animations and the display link. The application runs on the real clock;
// tests install a VirtualClock and step it, so timed behaviour is exact and
// repeatable.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

namespace dispatch {

// Time is kept in whole nanoseconds, so that stepping a virtual clock by 0.1
// three times lands exactly on work scheduled 0.3 ahead.
using Nanoseconds = std::chrono::nanoseconds;
// A point on a clock's time line, as the time since the clock's origin.
using TimePoint = std::chrono::nanoseconds;

// Seconds to nanoseconds, rounded to the nearest; NaN gives 0, and values
// beyond about a century are clamped.
Nanoseconds fromSeconds(double seconds);
double toSeconds(Nanoseconds duration);

namespace detail {
struct TimerList;
}

class Clock {
 public:
  Clock();
  virtual ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // Monotonic: never goes back.
  virtual TimePoint now() const = 0;
  double nowSeconds() const { return toSeconds(now()); }

  // The work scheduled on this clock (used by Timer).
  detail::TimerList& timerList() const { return *timers_; }
  const std::shared_ptr<detail::TimerList>& sharedTimerList() const { return timers_; }
  // Timers and delayed blocks waiting on this clock: 0 when nothing would
  // fire however long the clock ran.
  size_t armedTimerCount() const;

 private:
  std::shared_ptr<detail::TimerList> timers_;
};

// Wall time from the monotonic system clock. A thread of its own hands each
// timer to its queue when it is due; timers that fall behind skip the firings
// they missed instead of catching up in a burst.
class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  TimePoint now() const override;

 private:
  void fireLoop();
  std::thread thread_;
};

// Time that moves only when advanced. Starts at 0 unless told otherwise.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(TimePoint start = TimePoint{0});
  TimePoint now() const override;

  // Moves time forward by `seconds` (a negative or NaN step counts as 0),
  // stopping at each due timer, in due-time order (ties in scheduling order),
  // with now() reading exactly the due time while its block runs:
  // - a block for the main queue runs there when advance() is called on the
  //   main thread (else it is only posted); blocks already on the main queue
  //   run first, as they would before time moved on;
  // - a block for another queue is posted and awaited (the main queue keeps
  //   being served meanwhile), so whatever it posts back to the main queue
  //   also runs at that time.
  // Work scheduled by a block for a time within the step fires in the same
  // call. Drive a virtual clock from one thread at a time.
  void advance(double seconds);
  void advance(Nanoseconds step);

 private:
  std::atomic<int64_t> now_;
};

// The process-wide clock (a RealClock until another is installed). Timers
// stay on the clock that was current when they were scheduled.
std::shared_ptr<Clock> clock();
// Installs `clock`; nullptr restores the real clock.
void setClock(std::shared_ptr<Clock> clock);

// clock()->now() and its value in seconds.
TimePoint now();
double nowSeconds();

// Installs a fresh VirtualClock for the life of a test, then restores the
// previous clock.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock();
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock& operator*() const { return *clock_; }
  VirtualClock* operator->() const { return clock_.get(); }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<Clock> previous_;
};

}  // namespace dispatch
