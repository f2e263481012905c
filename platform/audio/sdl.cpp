/*
 * Plays sounds through an SDL audio device by queueing their samples. The device is opened by the
 * first play, in the format of that sound; later sounds in another format are converted before
 * they are queued. If opening fails, failed_ keeps later plays from trying again. One mutex guards
 * this state.
 */
#include "platform/audio/sdl.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "platform/foundation/log.h"

namespace audio {

SDLBackend::~SDLBackend() {
  // The device is closed before the audio subsystem it belongs to is shut down.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SDLBackend::openLocked(const Sound& first) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fnd::logf("audio: no sound device (%s); sounds stay silent", SDL_GetError());
    return false;
  }
  // Set before the device is opened, so the destructor balances the SDL_InitSubSystem call even
  // when opening fails.
  started_ = true;
  // Zeroed, so the callback is null; SDL_QueueAudio works only on a device opened without one.
  SDL_AudioSpec wanted{};
  wanted.freq = first.sampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = Uint8(first.channels);
  wanted.samples = 1024;
  SDL_AudioSpec obtained{};
  // No format changes allowed: SDL converts to what the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    fnd::logf("audio: no sound device (%s); sounds stay silent", SDL_GetError());
    return false;
  }
  rate_ = first.sampleRate;
  channels_ = first.channels;
  // SDL opens devices paused; without this the queue would fill and nothing be heard.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SDLBackend::play(SystemSoundID, const std::shared_ptr<const Sound>& sound) {
  if (!sound || sound->samples.empty()) return;
  std::lock_guard lock(mutex_);
  if (failed_) return;
  if (device_ == 0 && !openLocked(*sound)) {
    failed_ = true;
    return;
  }
  const Uint32 bytes = Uint32(sound->samples.size() * sizeof(int16_t));
  if (sound->sampleRate == rate_ && sound->channels == channels_) {
    if (SDL_QueueAudio(device_, sound->samples.data(), bytes) != 0) {
      fnd::logf("audio: cannot queue a sound (%s)", SDL_GetError());
    }
    return;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, Uint8(sound->channels), sound->sampleRate, AUDIO_S16SYS,
                        Uint8(channels_), rate_) < 0) {
    fnd::logf("audio: cannot convert a sound for the device (%s)", SDL_GetError());
    return;
  }
  // SDL converts in place, so the buffer must have room for the largest stage. A 2000-byte mono
  // sound at 22050 grows to about 8000 bytes for a stereo device at 44100; len_cvt gives the final
  // length.
  std::vector<Uint8> buffer(size_t(bytes) * size_t(cvt.len_mult));
  std::memcpy(buffer.data(), sound->samples.data(), bytes);
  cvt.buf = buffer.data();
  cvt.len = int(bytes);
  if (SDL_ConvertAudio(&cvt) != 0 || SDL_QueueAudio(device_, buffer.data(), Uint32(cvt.len_cvt)) != 0) {
    fnd::logf("audio: cannot queue a sound (%s)", SDL_GetError());
  }
}

size_t SDLBackend::queuedBytes() const {
  std::lock_guard lock(mutex_);
  return device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0;
}

bool SDLBackend::isSilent() const {
  std::lock_guard lock(mutex_);
  // False until a play has tried to open the device and failed.
  return failed_;
}

}  // namespace audio
