/*
 * Plays back a queue of samples, one for each nextAcceleration call. One mutex guards the queue,
 * the last sample and the count, so a test can push while another thread takes deliveries.
 */
#include "platform/motion/scripted.h"

namespace motion {

ScriptedBackend::ScriptedBackend(std::vector<Acceleration> samples, bool available)
    : pending_(samples.begin(), samples.end()), available_(available) {}

void ScriptedBackend::push(const Acceleration& sample) { push(sample, 1); }

void ScriptedBackend::push(const Acceleration& sample, size_t count) {
  std::lock_guard lock(mutex_);
  pending_.insert(pending_.end(), count, sample);
}

void ScriptedBackend::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

size_t ScriptedBackend::deliveredCount() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

size_t ScriptedBackend::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

bool ScriptedBackend::isAccelerometerAvailable() const {
  std::lock_guard lock(mutex_);
  return available_;
}

Acceleration ScriptedBackend::nextAcceleration(double) {
  std::lock_guard lock(mutex_);
  if (!pending_.empty()) {
    last_ = pending_.front();
    pending_.pop_front();
  }
  // Repeats count as well: two pushed samples and five calls give 5, with the second sample
  // returned four times.
  ++delivered_;
  return last_;
}

}  // namespace motion
