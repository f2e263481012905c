#include "platform/photos/photo_album.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/dispatch/queue.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"

namespace fs = std::filesystem;

namespace photos {
namespace {

// The album is where an edit is kept: little enough loss that the file
// reads back within a level or two of what was rendered.
constexpr int kAlbumJPEGQuality = 95;

// IMG_0001.jpg to IMG_99999.jpg.
constexpr int kNameLimit = 100000;

struct BackgroundWrites {
  std::mutex mutex;
  std::condition_variable finished;
  size_t underWay = 0;
};

// Made once and never destroyed: a write may still run while the process's
// statics are torn down.
BackgroundWrites& backgroundWrites() {
  static auto* writes = new BackgroundWrites;
  return *writes;
}

const std::shared_ptr<dispatch::Queue>& writerQueue() {
  static auto* queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::create("com.fotavia.album"));
  return *queue;
}

}  // namespace

bool writeInBackground(std::function<void()> write) {
  BackgroundWrites& writes = backgroundWrites();
  {
    std::lock_guard lock(writes.mutex);
    ++writes.underWay;
  }
  const bool taken = writerQueue()->async([write = std::move(write)] {
    if (write) write();
    BackgroundWrites& writes = backgroundWrites();
    {
      std::lock_guard lock(writes.mutex);
      --writes.underWay;
    }
    writes.finished.notify_all();
  });
  if (taken) return true;
  {
    std::lock_guard lock(writes.mutex);
    --writes.underWay;
  }
  writes.finished.notify_all();
  fnd::log("album: a write came after the program's work had ended; it is not made");
  return false;
}

size_t backgroundWritesUnderWay() {
  BackgroundWrites& writes = backgroundWrites();
  std::lock_guard lock(writes.mutex);
  return writes.underWay;
}

bool finishBackgroundWrites(double timeoutSeconds) {
  BackgroundWrites& writes = backgroundWrites();
  std::unique_lock lock(writes.mutex);
  const bool done = writes.finished.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                             [&] { return writes.underWay == 0; });
  if (!done) fnd::logf("album: %zu writes still under way after %g s; not waited for", writes.underWay, timeoutSeconds);
  return done;
}

fs::path picturesFolder() { return fnd::picturesRoot(); }

fs::path photoAlbumFolder() { return picturesFolder() / "Fotavia"; }

fs::path saveImageToAlbum(const gfx::Image& image, int* error) {
  int unused = 0;
  int& failure = error ? *error : unused;
  failure = 0;
  const fs::path album = photoAlbumFolder();
  std::error_code made;
  fs::create_directories(album, made);
  if (made) {
    fnd::logf("album: cannot make %s: %s", album.c_str(), made.message().c_str());
    failure = made.category() == std::generic_category() || made.category() == std::system_category() ? made.value()
                                                                                                        : EIO;
    return {};
  }
  const fnd::Data bytes = gfx::encodeJPEG(image, kAlbumJPEGQuality);
  if (bytes.empty()) return {};
  // Another editor may save at the same moment: a name is claimed without
  // replacing a file, and a name taken meanwhile moves on to the next.
  return fnd::writeNewFile(album, bytes, [](int n) {
    if (n >= kNameLimit) return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
    return std::string(name);
  }, {}, &failure);
}

}  // namespace photos
