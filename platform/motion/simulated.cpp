#include "platform/motion/simulated.h"

namespace motion {

const std::shared_ptr<SimulatedDevice>& SimulatedDevice::shared() {
  static const std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
  return device;
}

void SimulatedDevice::setQuarterTurns(int quarters) { quarters_ = ((quarters % 4) + 4) % 4; }

void SimulatedDevice::turn(int quarters) {
  int now = quarters_.load();
  while (!quarters_.compare_exchange_weak(now, (((now + quarters) % 4) + 4) % 4)) {
  }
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
