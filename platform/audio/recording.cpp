/*
 * Notes plays in a list under a mutex, so several threads may play while another reads a copy of
 * the list or clears it.
 */
#include "platform/audio/recording.h"

#include "platform/dispatch/clock.h"

namespace audio {

void RecordingBackend::play(SystemSoundID id, const std::shared_ptr<const Sound>& sound) {
  const double time = dispatch::nowSeconds();
  std::lock_guard lock(mutex_);
  plays_.push_back({id, time, sound ? sound->frameCount() : 0});
}

std::vector<RecordingBackend::Play> RecordingBackend::plays() const {
  std::lock_guard lock(mutex_);
  return plays_;
}

void RecordingBackend::clear() {
  std::lock_guard lock(mutex_);
  plays_.clear();
}

}  // namespace audio
