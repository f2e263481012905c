#pragma once
// The desktop's backend: plays through SDL's audio. The desktop host starts
// only SDL's video, so this starts the audio subsystem itself and opens one
// device on the first play, in the format of that sound; every play queues
// its samples there (a sound of another format is converted first). Where
// there is no sound device the open fails: that is logged once, and every
// play from then on stays silent.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio/audio.h"

namespace audio {

class SDLBackend final : public Backend {
 public:
  static std::shared_ptr<SDLBackend> create() { return std::make_shared<SDLBackend>(); }
  SDLBackend() = default;
  // Closes the device (what is still queued is dropped) and stops the audio
  // subsystem it started.
  ~SDLBackend() override;

  void play(SystemSoundID id, const std::shared_ptr<const Sound>& sound) override;

  // Bytes queued and not yet taken by the device.
  size_t queuedBytes() const;
  // The device could not be opened: plays are silent.
  bool isSilent() const;

 private:
  bool openLocked(const Sound& first);

  mutable std::mutex mutex_;
  bool started_ = false;
  bool failed_ = false;
  uint32_t device_ = 0;
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace audio
