#pragma once
// The backend of headless runs and tests: it plays nothing and notes each
// play with the clock time it was asked for (the platform clock, which tests
// step), so a test can tell when a sound would have been heard.

#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace audio {

class RecordingBackend final : public Backend {
 public:
  struct Play {
    SystemSoundID id = 0;
    double time = 0;  // seconds of the platform clock
    size_t frames = 0;
  };

  void play(SystemSoundID id, const std::shared_ptr<const Sound>& sound) override;

  std::vector<Play> plays() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Play> plays_;
};

}  // namespace audio
