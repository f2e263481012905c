/*
 * Keeps the process-wide table of system sounds and the backend that plays them. Creating a sound
 * decodes a file and files the result under a new handle; playing looks the handle up and passes
 * the sound to the backend; disposing removes it from the table. One mutex guards the table, the
 * backend pointer and the handle counter, and is held just for the lookups and changes.
 */
#include "platform/audio/audio.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/audio/aiff.h"
#include "platform/audio/recording.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"

namespace audio {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<Backend> backend;
  std::map<SystemSoundID, std::shared_ptr<const Sound>> sounds;
  SystemSoundID lastIssued = 0;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: sounds may be played while the process ends
  return *r;
}

// The installed backend, or a recording one made on first use.
std::shared_ptr<Backend> backendLocked(Registry& r) {
  if (!r.backend) r.backend = std::make_shared<RecordingBackend>();
  return r.backend;
}

}  // namespace

void setBackend(std::shared_ptr<Backend> backend) {
  auto& r = registry();
  // Declared before the lock and so destroyed after it: a backend whose last reference this is
  // shuts down with the mutex already released.
  std::shared_ptr<Backend> old;
  std::lock_guard lock(r.mutex);
  old = std::move(r.backend);
  r.backend = std::move(backend);
}

std::shared_ptr<Backend> backend() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return backendLocked(r);
}

SystemSoundID createSystemSoundWithFile(const std::filesystem::path& path) {
  const auto bytes = fnd::readFile(path, kMaxSystemSoundFileBytes);
  if (!bytes) return 0;  // logged by the reader
  std::string error;
  auto sound = readAIFF(*bytes, &error);
  if (!sound) {
    fnd::logf("audio: cannot use the sound %s: %s", fnd::printableForLog(path.string(), 200).c_str(),
              error.c_str());
    return 0;
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Counted up before use, so the first handle is 1, and a file that was refused uses up no
  // number.
  const SystemSoundID id = ++r.lastIssued;
  r.sounds.emplace(id, std::make_shared<const Sound>(std::move(*sound)));
  return id;
}

void playSystemSound(SystemSoundID id) {
  std::shared_ptr<const Sound> sound;
  std::shared_ptr<Backend> player;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.sounds.find(id);
    if (found != r.sounds.end()) {
      sound = found->second;
      player = backendLocked(r);
    }
  }
  if (!sound) {
    fnd::logf("audio: no sound %u to play", unsigned(id));
    return;
  }
  // Called without the mutex, so a slow backend does not hold up other callers. The shared
  // pointers copied above keep sound and backend alive even if another thread disposes of or
  // replaces them meanwhile.
  player->play(id, sound);
}

void disposeSystemSound(SystemSoundID id) {
  if (id == 0) return;
  std::shared_ptr<const Sound> sound;  // let go outside the lock
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.sounds.find(id);
    if (found != r.sounds.end()) {
      sound = std::move(found->second);
      r.sounds.erase(found);
    }
  }
  if (!sound) fnd::logf("audio: no sound %u to dispose of", unsigned(id));
}

}  // namespace audio
