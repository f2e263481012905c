#pragma once
// A folder on a small disk of its own, as a person's full or read-only disk
// is: a tmpfs in a mount namespace of the calling process alone, so nothing
// outside it sees the disk and it goes when the process ends. Making one
// needs root (CI runs as root).

#include <unistd.h>

#include <string>

#include "tests/support/x_server.h"

namespace testsupport {

enum class DiskState {
  Free,      // empty
  Full,      // filled to the last block
  ReadOnly,  // empty, and mounted read-only
};

// In a process of the test's own (a death test's, or a child just forked):
// `dir`, which exists, becomes a tmpfs of `kib` KiB in that state. System
// calls alone, so it may run between fork and exec in a threaded program.
// 0, or the errno of the call that failed.
int mountPrivateDisk(const char* dir, int kib, DiskState state);

// Fills the disk of `dir` to its last block with a file ".fill" in it
// (system calls alone). 0, or the errno of a failure other than a full disk.
int fillDisk(const char* dir);

// Why no private disk can be made here (not root, or the system refuses a
// mount namespace), or empty when one can. Tries in a child process.
std::string whyNoPrivateDisk();

}  // namespace testsupport

// Ends the calling test when no private disk can be made: skipped where the
// test does not run as root (it says why); a failure as root where the
// desktop suites are required (CI, which runs as root, must run it).
#define FOTAVIA_NEEDS_PRIVATE_DISK()                                                                        \
  do {                                                                                                      \
    if (const std::string fotaviaWhyNot = ::testsupport::whyNoPrivateDisk(); !fotaviaWhyNot.empty()) {      \
      if (::geteuid() == 0 && ::testsupport::desktopRequired()) {                                           \
        FAIL() << fotaviaWhyNot << " (FOTAVIA_REQUIRE_DESKTOP=1 and root: it should be possible)";          \
      }                                                                                                     \
      GTEST_SKIP() << fotaviaWhyNot;                                                                        \
    }                                                                                                       \
  } while (false)
