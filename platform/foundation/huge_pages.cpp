#include "platform/foundation/huge_pages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace fnd {

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";
// Set before the restart, so that a C library that drops the tunable (or
// knows none) cannot make the program restart forever.
constexpr const char* kTriedMarker = "FOTAVIA_HUGE_PAGES_TRIED";

}  // namespace

bool tunablesAskForHugePages(const char* tunables) {
  return tunables != nullptr && std::strstr(tunables, kTunable) != nullptr;
}

void restartWithHugePageAllocations() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunablesAskForHugePages(tunables) || std::getenv(kTriedMarker) != nullptr) return;

  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < line.size();) {
    const size_t end = line.find('\0', start);
    arguments.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (arguments.empty()) return;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::string value = std::string(kTunable) + "=1";
  if (tunables != nullptr && *tunables != '\0') value = std::string(tunables) + ":" + value;
  if (setenv(kTriedMarker, "1", 1) != 0 || setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv.data());
  // Still here: the program runs on without huge pages.
  logf("huge pages: the program could not be started again (%s); it runs on without them", std::strerror(errno));
  if (tunables != nullptr) {
    setenv("GLIBC_TUNABLES", tunables, 1);
  } else {
    unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace fnd
