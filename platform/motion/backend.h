#pragma once
// What a motion backend supplies behind motion.h. Backends are called from
// the queues the samples are delivered to, so they must be safe from any
// thread.

#include "platform/motion/motion.h"

namespace motion {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool isAccelerometerAvailable() const = 0;
  // The sample delivered at `time` (clock seconds).
  virtual Acceleration nextAcceleration(double time) = 0;
};

}  // namespace motion
