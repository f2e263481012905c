// An Xvfb child of the test process, on a display Xvfb chooses itself (so
// suites running side by side, or another X server on the machine, never
// share one). It ends with the process, even when the process dies.

#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace testsupport {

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
