/*
 * Gives a process a tmpfs that it alone sees, then leaves it empty, filled or read-only.
 * whyNoPrivateDisk runs the whole sequence in a forked child, whose exit status carries
 * mountPrivateDisk's errno back; the parent's own mounts stay as they were.
 */
#include "tests/support/private_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

namespace testsupport {

int mountPrivateDisk(const char* dir, int kib, DiskState state) {
  if (unshare(CLONE_NEWNS) != 0) return errno;
  // Mounts made from here stay in this namespace (the system's root is
  // often shared, which would carry them out to everyone).
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  char options[32];
  std::snprintf(options, sizeof options, "size=%dk", kib);
  if (mount("tmpfs", dir, "tmpfs", 0, options) != 0) return errno;
  switch (state) {
    case DiskState::Free:
      return 0;
    case DiskState::Full:
      return fillDisk(dir);
    case DiskState::ReadOnly:
      return mount(nullptr, dir, nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? 0 : errno;
  }
  return EINVAL;
}

int fillDisk(const char* dir) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/.fill", dir);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Static, so that 64 KiB of zeros neither burden the stack nor need an allocation after fork.
  static const char zeros[64 * 1024] = {};
  int error = 0;
  for (;;) {
    const ssize_t written = write(fd, zeros, sizeof zeros);
    // A short write is not the end: the loop runs until write returns zero or an error, and
    // ENOSPC, the sign of a full disk, counts as success.
    if (written > 0) continue;
    error = written < 0 && errno != ENOSPC ? errno : 0;
    break;
  }
  close(fd);
  return error;
}

std::string whyNoPrivateDisk() {
  if (geteuid() != 0) return "a disk of the test's own is mounted in a mount namespace, which needs root";
  TempDir dir;
  const std::string path = dir.path().string();
  const pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  // _exit skips destructors, so the child does not remove the folder that the parent's TempDir
  // still owns.
  if (child == 0) _exit(mountPrivateDisk(path.c_str(), 64, DiskState::Full));
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the trial of a private disk did not end";
  if (WEXITSTATUS(status) != 0) {
    return std::string("no private disk can be mounted here: ") + std::strerror(WEXITSTATUS(status));
  }
  return {};
}

}  // namespace testsupport
