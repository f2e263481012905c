#pragma once
// What a motion backend supplies behind motion.h. Backends are called from
// the queues the samples are delivered to, so they must be safe from any
// thread.

#include <functional>

#include "platform/motion/motion.h"

namespace motion {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool isAccelerometerAvailable() const = 0;
  // The sample delivered at `time` (clock seconds).
  virtual Acceleration nextAcceleration(double time) = 0;

  // A backend whose reading changes only at moments it knows of (a device
  // held still until it is turned) calls `observer` after each change, on
  // the thread that made it, until the observer is removed by its key; it
  // answers true. One that cannot tell answers false and keeps nothing.
  virtual bool addChangeObserver(const void* key, std::function<void()> observer) {
    (void)key;
    (void)observer;
    return false;
  }
  virtual void removeChangeObserver(const void* key) { (void)key; }
};

}  // namespace motion
