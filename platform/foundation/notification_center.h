#pragma once
// Named notifications between screens that do not know each other. A
// notification carries a name and the identity of the object it concerns; it
// carries no other data.
//
// The object is a `const void*` used only as an identity: the centre never
// dereferences it and keeps no reference to it, so posting does not extend any
// lifetime. nullptr means "no object" when posting and "any object" when
// observing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

struct Notification {
  std::string name;
  const void* object = nullptr;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  // Identifies one registration; 0 is never issued.
  using Token = uint64_t;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide centre.
  static NotificationCenter& defaultCenter();

  // Calls `observer` for every later post of `name` whose object is `object`
  // (or for any object when `object` is nullptr). An empty name or observer
  // registers nothing and returns 0.
  Token addObserver(std::string name, const void* object, Observer observer);

  // After this returns, the observer is not called again by posts on this
  // thread, including a post that is being delivered right now. A call that
  // is already running on another thread finishes.
  void removeObserver(Token token);

  // Calls the matching observers synchronously on the posting thread, in the
  // order they were added. Observers added during the post are not called
  // for it.
  void post(std::string_view name, const void* object = nullptr);

 private:
  struct Registration;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  Token nextToken_ = 1;
};

}  // namespace fnd
