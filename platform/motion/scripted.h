#pragma once
// A backend for tests: delivers the samples it is given, one per delivery,
// in order; once they are used up it repeats the last one (a device held
// still), and before any was given it reads upright (0, -1, 0).

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/motion/backend.h"

namespace motion {

class ScriptedBackend final : public Backend {
 public:
  explicit ScriptedBackend(std::vector<Acceleration> samples = {}, bool available = true);

  void push(const Acceleration& sample);
  // `count` deliveries of the same sample.
  void push(const Acceleration& sample, size_t count);
  void setAvailable(bool available);
  // Samples delivered so far.
  size_t deliveredCount() const;
  size_t pendingCount() const;

  bool isAccelerometerAvailable() const override;
  Acceleration nextAcceleration(double time) override;

 private:
  mutable std::mutex mutex_;
  std::deque<Acceleration> pending_;
  Acceleration last_{0, -1, 0};
  size_t delivered_ = 0;
  bool available_;
};

}  // namespace motion
