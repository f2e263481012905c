/*
 * Keeps the device's position as a number of quarter turns and derives the gravity reading from
 * it. The number is atomic, so readings take no lock; the mutex guards the observers alone, which
 * are told after a turn that changes the position.
 */
#include "platform/motion/simulated.h"

namespace motion {

const std::shared_ptr<SimulatedDevice>& SimulatedDevice::shared() {
  static const std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
  return device;
}

void SimulatedDevice::setQuarterTurns(int quarters) {
  // The remainder of a negative number is negative in C++, so 4 is added: -1 becomes 3, and 5
  // becomes 1.
  const int turned = ((quarters % 4) + 4) % 4;
  if (quarters_.exchange(turned) != turned) changed();
}

void SimulatedDevice::turn(int quarters) {
  int now = quarters_.load();
  // A failed exchange reloads now, so turns made by two threads at once both count.
  while (!quarters_.compare_exchange_weak(now, (((now + quarters) % 4) + 4) % 4)) {
  }
  if (quarters % 4 != 0) changed();
}

bool SimulatedDevice::addChangeObserver(const void* key, std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [key](const auto& entry) { return entry.first == key; });
  // Shared, so an observer removed while changed() is calling it lives until that call ends.
  if (observer) observers_.emplace_back(key, std::make_shared<const std::function<void()>>(std::move(observer)));
  return true;
}

void SimulatedDevice::removeChangeObserver(const void* key) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [key](const auto& entry) { return entry.first == key; });
}

void SimulatedDevice::changed() {
  std::vector<std::shared_ptr<const std::function<void()>>> told;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : observers_) told.push_back(entry.second);
  }
  // Off the lock: an observer may add or remove observers.
  for (const auto& observer : told) (*observer)();
}

Acceleration SimulatedDevice::gravity() const {
  switch (quarters_.load()) {
    case 1: return {1, 0, 0};
    case 2: return {0, 1, 0};
    case 3: return {-1, 0, 0};
    default: return {0, -1, 0};
  }
}

Acceleration SimulatedDevice::nextAcceleration(double) { return gravity(); }

}  // namespace motion
