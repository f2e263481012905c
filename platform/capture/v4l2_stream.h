#pragma once
// One open of a webcam: the descriptor, the converter and the mapped
// buffers (torn down in reverse), its format, streaming, and the next
// frame converted; with the reasons a call that sets a camera up gives.

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/v4l2_frames.h"

namespace capture::webcam {

inline std::string errorText(int error) { return std::strerror(error); }

inline bool deviceGone(int error) { return error == ENODEV || error == ENOENT || error == ENXIO; }

// Why a call that sets the camera up failed (errno): another program holding
// it, or `what` with the system's reason. Always false.
bool setUpFailed(std::string* error, const char* what);

// Why the node at `path` did not open (errno).
std::string openFailure(const std::string& path);

struct Stream {
  V4L2System& system;
  int fd = -1;
  // What the converter is shown of the device (it outlives the converter).
  std::unique_ptr<SeamDevice> seam;
  Converter converter;
  v4l2_format source{};
  uint64_t frameBytes = 0;  // what the converter reads of a frame
  struct Buffer {
    void* address = MAP_FAILED;
    size_t length = 0;
  };
  std::vector<Buffer> buffers;
  bool on = false;

  explicit Stream(V4L2System& s) : system(s) {}
  ~Stream() { close(); }

  int ioctl(unsigned long request, void* arg) { return system.ioctl(fd, request, arg); }

  // Opens the node; errno tells why not.
  bool open(const std::string& path);
  // Whether the camera sends width x height in a format that converts to
  // RGB, and which (in `found`).
  bool convertibleAt(int width, int height, v4l2_format* found);
  // The format libv4lconvert picks to give RGB at width x height (or about
  // it), set on the camera; the reason on failure.
  bool setFormat(int width, int height, std::string* error);
  // Buffers for the format set, each checked against what a frame of it
  // takes; mapped, queued and streaming unless `checkOnly` (then given back).
  bool start(std::string* error, bool checkOnly = false);
  void stopStreaming();
  void close();

  enum class Wait { Frame, Nothing, Failed };
  // Waits up to ms for a frame and converts it into `frame`; a frame that
  // does not convert counts as none.
  Wait next(int ms, Frame& frame, int* error);

  // A control's value, read or set (a refusal is logged).
  bool get(uint32_t id, int32_t* value);
  bool set(uint32_t id, int32_t value);
};

}  // namespace capture::webcam
