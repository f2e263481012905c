#pragma once
// The device's motion sensors: here the accelerometer alone. A motion
// manager tells whether the device has one, delivers its samples at a chosen
// interval to a queue and a handler, and stops.
//
// Samples come from the installed backend (backend.h): the simulated device
// (simulated.h), held upright unless turned, by default; a scripted one in
// tests (scripted.h). Deliveries keep time on the platform clock, so a test
// steps them exactly with a virtual clock. A manager may be used from any
// thread; its handler runs on the queue it was given.

#include <functional>
#include <memory>
#include <mutex>

namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch

namespace motion {

class Backend;

// In units of gravity, along the device's axes: x to its right, y to its
// top, z out of its screen. A device held upright and still reads (0, -1, 0).
struct Acceleration {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Acceleration&, const Acceleration&) = default;
};

struct AccelerometerData {
  Acceleration acceleration;
  double timestamp = 0;  // clock seconds of the delivery
};

using AccelerometerHandler = std::function<void(const AccelerometerData&)>;

class MotionManager {
 public:
  // The interval a manager starts with.
  static constexpr double kDefaultUpdateInterval = 0.01;
  // No sensor here delivers faster: shorter intervals count as this.
  static constexpr double kShortestUpdateInterval = 0.01;

  // Reads the backend installed now, for its whole life.
  MotionManager();
  // Stops the updates.
  ~MotionManager();
  MotionManager(const MotionManager&) = delete;
  MotionManager& operator=(const MotionManager&) = delete;

  bool isAccelerometerAvailable() const;
  double accelerometerUpdateInterval() const;
  // Takes effect at the next start.
  void setAccelerometerUpdateInterval(double seconds);
  // For a handler that only wants to know how the device is held: with a
  // backend that tells of its changes (backend.h), the samples that would
  // repeat an unchanged reading are left out. The first still comes one
  // interval after the start, then one at the interval's next tick after
  // each change, and none while the device is held still. With any other
  // backend every sample comes. Off by default; takes effect at the next
  // start.
  void setSkipsUnchangedSamples(bool skips);

  // Delivers a sample to `handler` on `queue` every update interval of clock
  // time, the first one interval from now, until stopped. A start while
  // updates run replaces them. Without an accelerometer, a queue or a
  // handler nothing is delivered (the missing argument is logged).
  void startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue, AccelerometerHandler handler);
  // No delivery begins after this returns; one already running on another
  // queue finishes.
  void stopAccelerometerUpdates();
  bool isAccelerometerActive() const;

 private:
  struct Updates;
  // Stops what was running (called off the lock).
  void end(const std::shared_ptr<dispatch::Timer>& timer, const std::shared_ptr<Updates>& updates);

  std::shared_ptr<Backend> backend_;
  mutable std::mutex mutex_;
  double interval_ = kDefaultUpdateInterval;
  bool skipsUnchanged_ = false;
  std::shared_ptr<dispatch::Timer> timer_;
  std::shared_ptr<Updates> updates_;  // samples only after changes
};

// Installs the backend that managers made from now on read; nullptr
// restores the simulated device.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

}  // namespace motion
