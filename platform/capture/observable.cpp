/*
 * Keeps a list of observations and passes value changes to them on a queue. A change takes a
 * snapshot of the matching records under the registry mutex, then queues one block that calls them
 * in turn. Removal and destruction take records off the list, clear their flag and wait on their
 * delivery lock, so blocks already queued skip them.
 */
#include "platform/capture/observable.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"

namespace capture {

struct Observable::Registry {
  struct Record {
    ObservationId id;
    Key key;
    void* context;
    Observer observer;
    // Held while the observer runs, so that removal waits for a delivery in
    // progress; recursive so that an observer may remove itself.
    std::recursive_mutex delivering;
    // Cleared before waiting for a delivery in progress, so that none starts after.
    std::atomic<bool> active{true};
  };
  // Guards the list and the counter; released before an observer runs or is waited for, since an
  // observer may itself add or remove observations.
  std::mutex mutex;
  std::vector<std::shared_ptr<Record>> records;
  ObservationId next = 1;
};

Observable::Observable(const std::string& queueLabel)
    : registry_(std::make_shared<Registry>()), queue_(dispatch::Queue::create(queueLabel)) {}

Observable::~Observable() {
  std::vector<std::shared_ptr<Registry::Record>> records;
  {
    std::lock_guard lock(registry_->mutex);
    records.swap(registry_->records);
  }
  for (const auto& record : records) record->active = false;
  // A second pass, so that no other record starts a delivery while this waits for one.
  for (const auto& record : records) std::lock_guard deliver(record->delivering);
}

// The same key and context added twice give two ids and two deliveries per change.
ObservationId Observable::addObserver(Key key, void* context, Observer observer) {
  if (!observer) return 0;
  auto record = std::make_shared<Registry::Record>();
  record->key = key;
  record->context = context;
  record->observer = std::move(observer);
  std::lock_guard lock(registry_->mutex);
  record->id = registry_->next++;
  registry_->records.push_back(record);
  return record->id;
}

bool Observable::removeObserver(ObservationId id) {
  std::shared_ptr<Registry::Record> record;
  {
    std::lock_guard lock(registry_->mutex);
    auto& records = registry_->records;
    const auto it = std::find_if(records.begin(), records.end(), [id](const auto& r) { return r->id == id; });
    if (it != records.end()) {
      record = *it;
      records.erase(it);
    }
  }
  if (!record) {
    fnd::logf("Capture: observation %llu is not registered", static_cast<unsigned long long>(id));
    return false;
  }
  record->active = false;
  std::lock_guard deliver(record->delivering);
  return true;
}

void Observable::notify(Key key, const Value& oldValue, const Value& newValue) {
  if (oldValue == newValue) return;
  std::vector<std::shared_ptr<Registry::Record>> targets;
  {
    std::lock_guard lock(registry_->mutex);
    // Sharing ownership keeps a record alive for the queued block even if it is removed meanwhile.
    for (const auto& record : registry_->records)
      if (record->key == key) targets.push_back(record);
  }
  if (targets.empty()) return;
  queue_->async([targets = std::move(targets), key, oldValue, newValue] {
    for (const auto& record : targets) {
      std::lock_guard deliver(record->delivering);
      // Tested under the delivery lock: a removal that clears the flag just after the test still
      // waits for this call to end.
      if (record->active) record->observer(Change{key, oldValue, newValue, record->context});
    }
  });
}

}  // namespace capture
