#pragma once
// System sounds: short sounds from the bundle, played once without waiting,
// as a beep or a click is. A sound is made from a 16-bit AIFF file into a
// handle, played by its handle any number of times, and disposed of.
//
// What a play does comes from the installed backend: the desktop plays
// through the sound device (sdl.h); headless runs and tests install nothing
// and get the recording backend (recording.h), which only notes each play
// with its clock time. Everything here is safe from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace audio {

// 0 is never issued: it stands for "no sound".
using SystemSoundID = uint32_t;

// Decoded samples, 16-bit signed, channels interleaved.
struct Sound {
  int sampleRate = 0;  // frames per second
  int channels = 0;    // 1 or 2
  std::vector<int16_t> samples;
  size_t frameCount() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Plays sounds. Called from any thread, from several at once.
class Backend {
 public:
  virtual ~Backend() = default;
  // Starts `sound` once and returns at once; a sound already playing goes on.
  virtual void play(SystemSoundID id, const std::shared_ptr<const Sound>& sound) = 0;
};

// Installs the backend that plays from now on; nullptr puts the recording
// backend back. Returns the backend in use.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// Reads the AIFF file at `path` into a new sound. 0, with one log line,
// when the file cannot be read, is larger than a system sound can be, or is
// not a 16-bit AIFF whose every length checks out.
SystemSoundID createSystemSoundWithFile(const std::filesystem::path& path);
// Plays the sound once, without waiting. Handle 0, a handle that was
// disposed of or one never issued plays nothing and logs one line.
void playSystemSound(SystemSoundID id);
// Lets go of the sound; later plays of the handle log and do nothing. A
// sound already playing finishes. Handle 0 is ignored; an unknown one logs.
void disposeSystemSound(SystemSoundID id);

// The largest file createSystemSoundWithFile reads: system sounds are short.
inline constexpr size_t kMaxSystemSoundFileBytes = 8u << 20;

}  // namespace audio
