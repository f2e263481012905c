/*
 * Passes the camera backend's system calls straight to the kernel and lists the video nodes found
 * in /dev. The object keeps no state of its own, so one shared instance serves all callers.
 */
#include "platform/capture/v4l2_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace capture {

namespace {

class KernelV4L2 final : public V4L2System {
 public:
  // Keeps names made of "video" and a number, so "video" alone and "video4x" are passed over. If
  // /dev cannot be opened, the list is empty.
  std::vector<std::string> deviceNodes() override {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
      char* end = nullptr;
      const long number = std::strtol(name.c_str() + 5, &end, 10);
      if (*end) continue;
      found.emplace_back(number, entry.path().string());
    }
    // Sorting on the parsed number puts video2 before video10, which sorting on the text would
    // reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : found) nodes.push_back(std::move(path));
    return nodes;
  }
  // O_CLOEXEC keeps the camera from staying open in programs this process starts.
  int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags | O_CLOEXEC); }
  int close(int fd) override { return ::close(fd); }
  // A call cut short by a signal is repeated, so callers never see EINTR from an ioctl. poll()
  // below does not repeat, which would restart its full time-out.
  int ioctl(int fd, unsigned long request, void* arg) override {
    int result;
    do result = ::ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result;
  }
  void* mmap(size_t length, int prot, int flags, int fd, off_t offset) override {
    return ::mmap(nullptr, length, prot, flags, fd, offset);
  }
  int munmap(void* address, size_t length) override { return ::munmap(address, length); }
  int poll(int fd, short events, int timeoutMs, short* revents) override {
    pollfd p{fd, events, 0};
    const int result = ::poll(&p, 1, timeoutMs);
    *revents = result > 0 ? p.revents : 0;
    return result;
  }
  dispatch::TimePoint now() override {
    return std::chrono::duration_cast<dispatch::TimePoint>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

std::shared_ptr<V4L2System> systemV4L2() {
  static const auto kernel = std::make_shared<KernelV4L2>();
  return kernel;
}

}  // namespace capture
