#pragma once
// Observation of a camera object's live values: observers added for a key
// are told each change of it, in order, on the object's own serial queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/capture/values.h"

namespace dispatch {
class Queue;
}  // namespace dispatch

namespace capture {

enum class Key {
  Running,         // Session, bool
  CapturingStill,  // StillOutput, bool
  LensPosition,    // Device, float
  ExposureDuration,      // Device, Duration
  ISO,                   // Device, float
  ExposureTargetBias,    // Device, float
  ExposureTargetOffset,  // Device, float
  WhiteBalanceGains,     // Device, WhiteBalanceGains
};
using Value = std::variant<bool, float, Duration, WhiteBalanceGains>;

struct Change {
  Key key;
  Value oldValue;
  Value newValue;
  void* context;  // as given when the observer was added
};
using Observer = std::function<void(const Change&)>;
// Identifies one observation; 0 is never issued.
using ObservationId = uint64_t;

// Something whose changes can be observed. Each change of an observed key is
// delivered once to each observer of that key, in the order the changes
// happened, on the object's own serial queue.
class Observable {
 public:
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // An empty observer observes nothing and yields 0.
  ObservationId addObserver(Key key, void* context, Observer observer);
  // After this returns nothing more reaches the observer: a delivery running
  // on the queue is waited for (unless this is called from inside it). An id
  // that is not (or no longer) registered logs a line and yields false.
  bool removeObserver(ObservationId id);
  // The queue the observers are told on (a sync on it waits for every
  // change told so far).
  const std::shared_ptr<dispatch::Queue>& queue() const { return queue_; }

 protected:
  explicit Observable(const std::string& queueLabel);
  // Stops every delivery, waiting for one in progress.
  ~Observable();
  // Queues the change for the key's observers; equal values are no change.
  void notify(Key key, const Value& oldValue, const Value& newValue);

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace capture
