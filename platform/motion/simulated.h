#pragma once
// The simulated device: held still, upright unless turned by quarter turns
// in the plane of its screen, as a user turns a phone to take a photo in
// landscape. The desktop host turns the one process-wide device with two
// keys; it is the backend that motion.h installs by default.

#include <atomic>
#include <memory>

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

 private:
  std::atomic<int> quarters_{0};  // 0 to 3
};

}  // namespace motion
