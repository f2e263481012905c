#pragma once
// The simulated device: held still, upright unless turned by quarter turns
// in the plane of its screen, as a user turns a phone to take a photo in
// landscape. The desktop host turns the one process-wide device with two
// keys; it is the backend that motion.h installs by default.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/motion/backend.h"

namespace motion {

class SimulatedDevice final : public Backend {
 public:
  // The process-wide device.
  static const std::shared_ptr<SimulatedDevice>& shared();

  // Quarter turns clockwise, as the user looks at the screen (negative:
  // counter-clockwise); 0 is upright.
  void turn(int quarters);
  int quarterTurns() const { return quarters_; }
  void setQuarterTurns(int quarters);

  // Upright (0, -1, 0); a quarter turn clockwise puts the device's right
  // side down (1, 0, 0), counter-clockwise its left side (-1, 0, 0).
  Acceleration gravity() const;

  bool isAccelerometerAvailable() const override { return true; }
  Acceleration nextAcceleration(double time) override;
  // It is still between turns: each turn that changes its quarter is told.
  bool addChangeObserver(const void* key, std::function<void()> observer) override;
  void removeChangeObserver(const void* key) override;

 private:
  void changed();

  std::atomic<int> quarters_{0};  // 0 to 3
  std::mutex mutex_;
  std::vector<std::pair<const void*, std::shared_ptr<const std::function<void()>>>> observers_;
};

}  // namespace motion
