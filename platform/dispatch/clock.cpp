#include "platform/dispatch/clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"

namespace dispatch {
namespace {

std::mutex clockMutex;

// Never destroyed: timers and workers may read the clock while the process ends.
const std::shared_ptr<Clock>& realClock() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *clock;
}

std::shared_ptr<Clock>& installedClock() {
  static auto* clock = new std::shared_ptr<Clock>(realClock());
  return *clock;
}

// Waits until `queue` has run everything posted to it so far, serving the
// main queue meanwhile when called on the main thread.
void awaitQueue(const std::shared_ptr<Queue>& queue, bool onMain) {
  if (queue->isMain()) {
    if (onMain) runPending();
    return;
  }
  if (queue->isCurrent()) return;  // it runs after the caller's own block
  if (!onMain) {
    queue->sync([] {});
    return;
  }
  auto drained = std::make_shared<std::atomic<bool>>(false);
  queue->async([drained] {
    drained->store(true);
    detail::wakeMainLoop();
  });
  detail::serveMainUntil([&] { return drained->load(); });
}

}  // namespace

Nanoseconds fromSeconds(double seconds) {
  constexpr double kLimit = 3.0e9;  // about 95 years, far from overflow
  if (std::isnan(seconds)) return Nanoseconds{0};
  seconds = std::clamp(seconds, -kLimit, kLimit);
  return Nanoseconds{std::llround(seconds * 1e9)};
}

double toSeconds(Nanoseconds duration) { return static_cast<double>(duration.count()) * 1e-9; }

Clock::Clock() : timers_(std::make_shared<detail::TimerList>()) {}

Clock::~Clock() = default;

size_t Clock::armedTimerCount() const {
  std::lock_guard<std::mutex> lock(timers_->mutex);
  return timers_->entries.size();
}

namespace detail {

void TimerList::add(TimePoint due, std::shared_ptr<Timer> timer) {
  bool earliest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto added = entries.emplace(Key{due, nextOrder++}, std::move(timer)).first;
    earliest = added == entries.begin();
  }
  // The clock's thread sleeps until the earliest entry: a later one need not
  // wake it.
  if (earliest) changed.notify_all();
}

void TimerList::remove(const Timer* timer) {
  std::shared_ptr<Timer> released;  // dropped after the lock
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->second.get() == timer) {
      released = std::move(it->second);
      entries.erase(it);
      return;
    }
  }
}

std::optional<TimerList::Entry> TimerList::popDue(TimePoint limit) {
  std::lock_guard<std::mutex> lock(mutex);
  if (entries.empty() || entries.begin()->first.first > limit) return std::nullopt;
  auto node = entries.extract(entries.begin());
  return Entry{node.key().first, std::move(node.mapped())};
}

}  // namespace detail

RealClock::RealClock() {
  thread_ = std::thread([this] { fireLoop(); });
}

RealClock::~RealClock() {
  detail::TimerList& list = timerList();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    list.stopping = true;
  }
  list.changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

TimePoint RealClock::now() const {
  return std::chrono::duration_cast<Nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::fireLoop() {
  detail::TimerList& list = timerList();
  std::unique_lock<std::mutex> lock(list.mutex);
  while (!list.stopping) {
    if (list.entries.empty()) {
      list.changed.wait(lock);
      continue;
    }
    const TimePoint due = list.entries.begin()->first.first;
    if (due > now()) {
      list.changed.wait_until(
          lock, std::chrono::steady_clock::time_point(
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(due)));
      continue;
    }
    auto node = list.entries.extract(list.entries.begin());
    lock.unlock();
    node.mapped()->fire(list, due, now());
    node.mapped().reset();  // the block's captures are released off the lock
    lock.lock();
  }
}

VirtualClock::VirtualClock(TimePoint start) : now_(start.count()) {}

TimePoint VirtualClock::now() const { return TimePoint{now_.load()}; }

void VirtualClock::advance(double seconds) { advance(fromSeconds(seconds)); }

void VirtualClock::advance(Nanoseconds step) {
  if (step.count() < 0) step = Nanoseconds{0};
  const bool onMain = isMainThread();
  if (onMain) runPending();
  const TimePoint target = now() + step;
  detail::TimerList& list = timerList();
  while (auto entry = list.popDue(target)) {
    const TimePoint due = entry->first;
    // A nested advance() from inside a block may already have moved past it.
    if (due > now()) now_.store(due.count());
    std::shared_ptr<Queue> queue = entry->second->fire(list, due, now());
    entry->second.reset();
    if (queue) awaitQueue(queue, onMain);
  }
  if (target > now()) now_.store(target.count());
  if (onMain) runPending();
}

std::shared_ptr<Clock> clock() {
  std::lock_guard<std::mutex> lock(clockMutex);
  return installedClock();
}

void setClock(std::shared_ptr<Clock> clock) {
  std::shared_ptr<Clock> previous;  // released off the lock: its timers' blocks may read the clock
  std::lock_guard<std::mutex> lock(clockMutex);
  previous = std::exchange(installedClock(), clock ? std::move(clock) : realClock());
}

TimePoint now() { return clock()->now(); }

double nowSeconds() { return toSeconds(now()); }

ScopedVirtualClock::ScopedVirtualClock()
    : clock_(std::make_shared<VirtualClock>()), previous_(dispatch::clock()) {
  setClock(clock_);
}

ScopedVirtualClock::~ScopedVirtualClock() { setClock(previous_); }

}  // namespace dispatch
