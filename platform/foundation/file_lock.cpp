/*
 * Takes an exclusive flock by polling until a deadline and releases it by closing the descriptor.
 * fd_ stays open only once the lock is obtained, which held() and the destructor rely on.
 */
#include "platform/foundation/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace fnd {

FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  std::chrono::milliseconds pause(1);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    const auto now = Clock::now();
    if (error != EWOULDBLOCK || now >= deadline) {
      error_ = error;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // Sleeps grow 1, 2, 4 up to 32, then 50 ms, each cut short so a last attempt follows the
    // deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fnd
