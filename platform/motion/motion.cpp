#include "platform/motion/motion.h"

#include <algorithm>
#include <cmath>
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
  if (!std::isfinite(seconds)) {
    fnd::log("motion: an update interval must be a number of seconds");
    return;
  }
  std::lock_guard lock(mutex_);
  interval_ = std::max(seconds, kShortestUpdateInterval);
}

void MotionManager::startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue, AccelerometerHandler handler) {
  if (!queue || !handler) {
    fnd::log("motion: accelerometer updates need a queue and a handler");
    stopAccelerometerUpdates();
    return;
  }
  std::shared_ptr<dispatch::Timer> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(timer_);
    if (backend_->isAccelerometerAvailable()) {
      // The timer holds the backend and the handler, not the manager, so a
      // manager that is let go stops in its destructor.
      auto block = [backend = backend_, handler = std::move(handler)] {
        const double time = dispatch::nowSeconds();
        handler(AccelerometerData{backend->nextAcceleration(time), time});
      };
      timer_ = dispatch::Timer::schedule(std::move(queue), interval_, interval_, std::move(block));
    }
  }
  if (previous) previous->invalidate();
}

void MotionManager::stopAccelerometerUpdates() {
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(timer_);
  }
  if (timer) timer->invalidate();
}

bool MotionManager::isAccelerometerActive() const {
  std::lock_guard lock(mutex_);
  return timer_ && timer_->isValid();
}

}  // namespace motion
