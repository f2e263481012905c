#pragma once
// The system calls the V4L2 backend makes on its device nodes, behind one
// small interface so that a fake webcam can stand in for the kernel. Each
// call behaves as the system call of its name: -1 (MAP_FAILED for mmap) with
// errno set on failure. Safe from any thread.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"

namespace capture {

class V4L2System {
 public:
  virtual ~V4L2System() = default;

  // The video device nodes ("/dev/video0", ...), in the order of their numbers.
  virtual std::vector<std::string> deviceNodes() = 0;
  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* address, size_t length) = 0;
  // Waits up to timeoutMs for `events` on fd; the events that happened go to
  // revents. 0 when the time ran out.
  virtual int poll(int fd, short events, int timeoutMs, short* revents) = 0;
  // The time the backend's deadlines for these cameras are read from (a
  // still's settling, its flash frame, the frame a stream may go without):
  // the kernel's cameras run on the monotonic system clock, a fake one on
  // whatever clock it was given, a test's virtual clock among them. A
  // poll's time-out stays wall time: it only bounds how long a call blocks.
  virtual dispatch::TimePoint now() = 0;
};

// The kernel's own calls.
std::shared_ptr<V4L2System> systemV4L2();

}  // namespace capture
