// An Xvfb child of the test process, on a display Xvfb chooses itself (so
// suites running side by side, or another X server on the machine, never
// share one). It ends with the process, even when the process dies.

#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace testsupport {

// Whether the machine is known to have what the desktop suites need (Xvfb, EGL on X11, Mesa's software
// rasterizer), so that lacking one is a fault: FOTAVIA_REQUIRE_DESKTOP=1, set by CI and by CTest wherever the
// build found them (tests/CMakeLists.txt).
bool desktopRequired();

// Ends the calling test when `reason`, why the desktop cannot be had, is not empty: it fails where the desktop is
// required, and elsewhere (a developer's machine without it) it is skipped and says what is missing.
#define FOTAVIA_NEEDS_DESKTOP(reason)                                                                            \
  do {                                                                                                           \
    if (const std::string fotaviaWhyNot = (reason); !fotaviaWhyNot.empty()) {                                    \
      if (::testsupport::desktopRequired()) {                                                                    \
        FAIL() << fotaviaWhyNot << " (FOTAVIA_REQUIRE_DESKTOP=1: it should be here)";                            \
      }                                                                                                          \
      GTEST_SKIP() << fotaviaWhyNot << " (skipped without FOTAVIA_REQUIRE_DESKTOP=1; CI, which sets it, fails)"; \
    }                                                                                                            \
  } while (false)

class XServer {
 public:
  // nullptr when Xvfb is not installed or does not come up. `screen` is
  // Xvfb's WIDTHxHEIGHTxDEPTH.
  static std::unique_ptr<XServer> start(const std::string& screen = "1280x1024x24");
  static bool installed();

  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  explicit XServer(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::string display_;
};

}  // namespace testsupport
