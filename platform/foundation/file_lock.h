#pragma once
// An advisory lock (flock) on a file of its own beside the files it guards,
// so that the processes sharing those files (two windows on one home) each
// read, change and write them as one step. It is waited for a bounded time
// and then given up: a write made without it can at worst lose a change made
// at the same moment, where a wait without end would stop the program. A
// lock file that cannot be made (a read-only folder) is given up at once.
//
// The lock is held while the object lives. Any thread.

#include <chrono>
#include <filesystem>

namespace fnd {

class FileLock {
 public:
  FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Why it is not held: the errno of making or locking the lock file,
  // EWOULDBLOCK when another held it for longer than the wait.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace fnd
