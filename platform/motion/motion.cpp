/*
 * Delivers accelerometer samples through timers on the caller's queue. Normally one repeating
 * timer reads the backend at each interval; when unchanged samples are skipped and the backend
 * tells of changes, Updates sets a single timer after each change instead. Start and stop swap
 * these out under the manager's lock and end them once it is released. Updates has a lock of its
 * own, since changes arrive on the thread that made them.
 */
#include "platform/motion/motion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/motion/backend.h"
#include "platform/motion/simulated.h"

namespace motion {
namespace {

std::mutex backendMutex;
std::shared_ptr<Backend> installedBackend;

}  // namespace

// The samples of a backend that tells of its changes: one at the interval's
// next tick after the start and after each change, none between.
struct MotionManager::Updates {
  std::mutex mutex;
  std::shared_ptr<dispatch::Queue> queue;
  std::function<void()> deliver;
  dispatch::TimePoint start{0};
  dispatch::Nanoseconds interval{0};
  std::shared_ptr<dispatch::Timer> next;
  // Once set it stays set: a change already on its way when the updates stop then schedules
  // nothing.
  bool stopped = false;

  void changed() {
    std::lock_guard lock(mutex);
    // A sample that is still to run reads the backend when it runs.
    if (stopped || (next && next->isValid())) return;
    const dispatch::TimePoint now = dispatch::now();
    // Ticks count from the start, not from the change. With an interval of 10 ms, a change 25 ms
    // after the start gives 25 / 10 + 1 = 3, so the sample comes at 30 ms, 5 ms from now. The
    // interval is at least kShortestUpdateInterval, so the division is never by zero.
    const int64_t ticks = std::max<int64_t>(1, (now - start) / interval + 1);
    next = dispatch::Timer::schedule(queue, dispatch::toSeconds(start + interval * ticks - now), 0, deliver);
  }

  void stop() {
    std::shared_ptr<dispatch::Timer> pending;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      pending = std::move(next);
    }
    if (pending) pending->invalidate();
  }
};

// Managers that exist already keep the backend they took when they were made.
void setBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(backendMutex);
  installedBackend = std::move(backend);
}

std::shared_ptr<Backend> backend() {
  std::lock_guard lock(backendMutex);
  if (!installedBackend) return SimulatedDevice::shared();
  return installedBackend;
}

MotionManager::MotionManager() : backend_(motion::backend()) {}

MotionManager::~MotionManager() { stopAccelerometerUpdates(); }

bool MotionManager::isAccelerometerAvailable() const { return backend_->isAccelerometerAvailable(); }

double MotionManager::accelerometerUpdateInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void MotionManager::setAccelerometerUpdateInterval(double seconds) {
  // std::max below would let NaN and positive infinity through, so they are refused here and the
  // old interval stays. Zero and negative values become the shortest interval.
  if (!std::isfinite(seconds)) {
    fnd::log("motion: an update interval must be a number of seconds");
    return;
  }
  std::lock_guard lock(mutex_);
  interval_ = std::max(seconds, kShortestUpdateInterval);
}

void MotionManager::setSkipsUnchangedSamples(bool skips) {
  std::lock_guard lock(mutex_);
  skipsUnchanged_ = skips;
}

void MotionManager::startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue, AccelerometerHandler handler) {
  if (!queue || !handler) {
    fnd::log("motion: accelerometer updates need a queue and a handler");
    // A call without a queue or a handler still ends the updates that were running.
    stopAccelerometerUpdates();
    return;
  }
  std::shared_ptr<dispatch::Timer> previousTimer;
  std::shared_ptr<Updates> previousUpdates;
  {
    std::lock_guard lock(mutex_);
    // Moving out leaves both members null, so the test of updates_ further down sees only what
    // this call sets.
    previousTimer = std::move(timer_);
    previousUpdates = std::move(updates_);
    if (backend_->isAccelerometerAvailable()) {
      // The timers hold the backend and the handler, not the manager, so a
      // manager that is let go stops in its destructor.
      auto block = [backend = backend_, handler = std::move(handler)] {
        const double time = dispatch::nowSeconds();
        handler(AccelerometerData{backend->nextAcceleration(time), time});
      };
      if (skipsUnchanged_) {
        auto updates = std::make_shared<Updates>();
        updates->queue = queue;
        // A copy, as the repeating timer still needs the block if the backend turns the observer
        // down.
        updates->deliver = block;
        updates->start = dispatch::now();
        updates->interval = dispatch::fromSeconds(interval_);
        const std::weak_ptr<Updates> weak = updates;
        // The address of the Updates is the key for its removal. The observer holds it weakly, so
        // a backend that still has the observer does not keep the updates alive.
        if (backend_->addChangeObserver(updates.get(), [weak] {
              if (const auto told = weak.lock()) told->changed();
            })) {
          updates->changed();  // the first sample
          updates_ = std::move(updates);
        }
      }
      if (!updates_) timer_ = dispatch::Timer::schedule(std::move(queue), interval_, interval_, std::move(block));
    }
  }
  // previousUpdates has kept the old object alive until here, so the new one cannot have the same
  // address and lose its observer to this removal.
  end(previousTimer, previousUpdates);
}

void MotionManager::stopAccelerometerUpdates() {
  std::shared_ptr<dispatch::Timer> timer;
  std::shared_ptr<Updates> updates;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(timer_);
    updates = std::move(updates_);
  }
  end(timer, updates);
}

void MotionManager::end(const std::shared_ptr<dispatch::Timer>& timer, const std::shared_ptr<Updates>& updates) {
  if (timer) timer->invalidate();
  if (updates) {
    // The observer goes first, then stop() shuts out a change that was already being told.
    backend_->removeChangeObserver(updates.get());
    updates->stop();
  }
}

bool MotionManager::isAccelerometerActive() const {
  std::lock_guard lock(mutex_);
  // Updates count as active even with no timer pending, as is normal while the device is held
  // still.
  return (timer_ && timer_->isValid()) || updates_ != nullptr;
}

}  // namespace motion
