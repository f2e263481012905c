#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/log.h"

namespace fnd {

struct NotificationCenter::Registration {
  Token token = 0;
  std::string name;
  const void* object = nullptr;
  Observer observer;
  // Checked right before each call, so that a removal made by an earlier
  // observer of the same post takes effect at once.
  std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may post or remove during static destruction.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Observer observer) {
  if (name.empty() || !observer) {
    log("NotificationCenter: an observer needs a name and a callback");
    return 0;
  }
  auto registration = std::make_shared<Registration>();
  registration->name = std::move(name);
  registration->object = object;
  registration->observer = std::move(observer);
  std::lock_guard<std::mutex> lock(mutex_);
  registration->token = nextToken_++;
  registrations_.push_back(registration);
  return registration->token;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Registration> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [token](const auto& r) { return r->token == token; });
    if (it == registrations_.end()) return;
    removed = std::move(*it);
    registrations_.erase(it);
    removed->removed.store(true);
  }
  // The callback (and whatever it captured) is released here, outside the
  // lock, unless a post still holds the registration.
}

void NotificationCenter::post(std::string_view name, const void* object) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : registrations_) {
      if (r->name == name && (!r->object || r->object == object)) matching.push_back(r);
    }
  }
  if (matching.empty()) return;
  const Notification notification{std::string(name), object};
  for (const auto& r : matching) {
    if (!r->removed.load()) r->observer(notification);
  }
}

}  // namespace fnd
