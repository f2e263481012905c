/*
 * Drives one open webcam through V4L2 and hands out its frames as RGB by way of libv4lconvert. The
 * calls build on one another: open() gives the descriptor and converter, setFormat() settles
 * source and frameBytes, start() checks the driver's buffers against frameBytes and maps them, and
 * next() takes a frame, converts it and returns its buffer. close() undoes this in reverse and
 * also serves a start() that stopped halfway. Failures travel through errno, so its value is read
 * or saved before a clean-up call can change it.
 */
#include "platform/capture/v4l2_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/log.h"

namespace capture::webcam {

namespace {
// This is only a request, as VIDIOC_REQBUFS writes back the count it granted: with 6 granted
// start() uses all 6, with 33 it gives them back and fails.
constexpr uint32_t kBufferCount = 4;
// A stream asks for kBufferCount buffers; a driver may give a few more.
constexpr uint32_t kMaxBufferCount = 32;
}  // namespace

bool setUpFailed(std::string* error, const char* what) {
  *error = errno == EBUSY ? "the camera is in use by another program" : std::string(what) + ": " + errorText(errno);
  return false;
}

std::string openFailure(const std::string& path) {
  if (errno == EACCES || errno == EPERM) return "permission to use " + path + " was denied";
  if (deviceGone(errno)) return "the camera is not connected";
  return "the camera cannot be opened: " + errorText(errno);
}

// Expects no descriptor to be held, since fd is overwritten without being closed. The node is
// opened non-blocking, so taking a frame that is not ready yields EAGAIN instead of a wait.
bool Stream::open(const std::string& path) {
  fd = system.open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  // A converter left from an earlier open still refers to the old seam, so it goes before the seam
  // is replaced.
  converter.reset();
  seam = std::make_unique<SeamDevice>();
  seam->system = &system;
  converter = seamConverter(fd, seam.get());
  if (!converter) {
    // close() makes calls that may change errno, so the reason is saved first and put back after.
    // ENOMEM stands in when no reason was set, so that the caller never reads 0 as the error.
    const int error = errno ? errno : ENOMEM;
    close();
    errno = error;
    return false;
  }
  return true;
}

// Only tries formats, leaving the one set on the device alone. `found` is written only when the
// answer is true.
bool Stream::convertibleAt(int width, int height, v4l2_format* found) {
  v4l2_format dest = rgbFormat(width, height), picked{};
  if (v4lconvert_try_format(converter.get(), &dest, &picked) != 0 ||
      dest.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)
    return false;
  if (int(dest.fmt.pix.width) == width && int(dest.fmt.pix.height) == height) {
    *found = picked;
    return true;
  }
  // libv4lconvert picks among the sizes a driver lists one by one, and
  // misreads a range of sizes: the driver is asked for the size itself,
  // in the format libv4lconvert picked (which it converts).
  v4l2_format direct = captureFormat(width, height, picked.fmt.pix.pixelformat, 0, 0);
  if (ioctl(VIDIOC_TRY_FMT, &direct) != 0 || int(direct.fmt.pix.width) != width ||
      int(direct.fmt.pix.height) != height || direct.fmt.pix.pixelformat != picked.fmt.pix.pixelformat)
    return false;
  *found = direct;
  return true;
}

bool Stream::setFormat(int width, int height, std::string* error) {
  v4l2_format dest = rgbFormat(width, height);
  source = {};
  // The exact size is tried first. Failing that, whatever nearby size libv4lconvert offers is
  // taken, as long as it comes out as RGB24, so the picture may differ in size from width x
  // height.
  if (!convertibleAt(width, height, &source) &&
      (v4lconvert_try_format(converter.get(), &dest, &source) != 0 ||
       dest.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)) {
    *error = "the camera sends no picture format that can be converted";
    return false;
  }
  v4l2_format set = source;
  if (ioctl(VIDIOC_S_FMT, &set) != 0) return setUpFailed(error, "the camera refused its format");
  if (!sizeAllowed(set.fmt.pix.width, set.fmt.pix.height)) {
    *error = "the camera's picture size is out of range (" + std::to_string(set.fmt.pix.width) + " x " +
             std::to_string(set.fmt.pix.height) + ")";
    return false;
  }
  // A driver may set another format than the one asked for.
  const std::optional<uint64_t> bytes = frameBytesRead(set.fmt.pix);
  if (!bytes) {
    *error = "the camera sends no picture format that can be converted";
    return false;
  }
  source = set;
  frameBytes = *bytes;
  return true;
}

// Needs setFormat() first, because each buffer is measured against frameBytes. Until the mapping
// begins a failure gives the buffers back here; after that `buffers` is filled, and
// stopStreaming() or close() has to clean up.
bool Stream::start(std::string* error, bool checkOnly) {
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (ioctl(VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
    return setUpFailed(error, "the camera gave no buffers");
  // A request for a count of 0 frees the buffers the driver set aside.
  const auto release = [&] {
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    ioctl(VIDIOC_REQBUFS, &none);
  };
  if (request.count > kMaxBufferCount) {
    release();
    *error = "the camera offered " + std::to_string(request.count) + " buffers";
    return false;
  }
  std::vector<v4l2_buffer> found(request.count);
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer& b = found[i];
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (ioctl(VIDIOC_QUERYBUF, &b) != 0) {
      // The reason is taken from errno before release() makes another ioctl that could overwrite
      // it.
      setUpFailed(error, "the camera's buffer cannot be read");
      release();
      return false;
    }
    // The answer names where the buffer is mapped and kept: about another
    // buffer, it would be kept outside the list or over another one.
    if (b.index != i) {
      release();
      *error = "the camera's driver answered for buffer " + std::to_string(b.index) + " when asked for buffer " +
               std::to_string(i);
      return false;
    }
    if (b.length < frameBytes) {
      release();
      *error = "the camera's buffers are smaller than its format";
      return false;
    }
  }
  // Nothing is mapped yet and `buffers` is untouched, so giving the driver's buffers back leaves
  // nothing for stopStreaming() to undo.
  if (checkOnly) {
    release();
    return true;
  }
  // Sized before the first mapping: entries not reached yet keep MAP_FAILED, which tells
  // stopStreaming() which ones to unmap after a failure partway.
  buffers.resize(request.count);
  for (v4l2_buffer& b : found) {
    void* address = system.mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
    if (address == MAP_FAILED) return setUpFailed(error, "the camera's buffer cannot be mapped");
    buffers[b.index] = Buffer{address, b.length};
    // The driver fills only buffers that are queued, so each one is handed over before streaming
    // is turned on.
    if (ioctl(VIDIOC_QBUF, &b) != 0) return setUpFailed(error, "the camera refused a buffer");
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (ioctl(VIDIOC_STREAMON, &type) != 0) return setUpFailed(error, "the camera does not stream");
  on = true;
  return true;
}

// The order matters: streaming stops before the memory is unmapped, and the buffers are unmapped
// before they are freed, as a driver may refuse to free mapped ones. A second call finds `on`
// false and `buffers` empty and does nothing.
void Stream::stopStreaming() {
  if (fd < 0) return;
  if (on) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ioctl(VIDIOC_STREAMOFF, &type);
    on = false;
  }
  for (const Buffer& b : buffers)
    if (b.address != MAP_FAILED) system.munmap(b.address, b.length);
  if (!buffers.empty()) {
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    ioctl(VIDIOC_REQBUFS, &release);
  }
  buffers.clear();
}

// The converter was made on this descriptor, so it is dropped before the descriptor is closed.
// Setting fd to -1 lets close() run again, as it does from the destructor.
void Stream::close() {
  stopStreaming();
  converter.reset();
  if (fd >= 0) system.close(fd);
  fd = -1;
}

// Blocks in poll() for at most ms. Nothing covers a time-out, a signal, a frame not ready after
// all and a dropped frame, so the caller can simply call again; `error` has meaning only with
// Failed.
Stream::Wait Stream::next(int ms, Frame& frame, int* error) {
  short revents = 0;
  const int ready = system.poll(fd, POLLIN, ms, &revents);
  if (ready < 0) {
    *error = errno;
    return errno == EINTR ? Wait::Nothing : Wait::Failed;
  }
  if (ready == 0) return Wait::Nothing;
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // Tell an unplugged camera from one that stopped.
    v4l2_capability cap{};
    *error = ioctl(VIDIOC_QUERYCAP, &cap) != 0 ? errno : EIO;
    return Wait::Failed;
  }
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  if (ioctl(VIDIOC_DQBUF, &b) != 0) {
    *error = errno;
    return errno == EAGAIN ? Wait::Nothing : Wait::Failed;
  }
  // From here the buffer belongs to this call until it is queued again. With frameBytes at 614400,
  // a frame of 614000 bytes is dropped, while one claiming 700000 in a buffer of 614400 is read
  // only up to 614400.
  bool converted = false;
  // A damaged or short frame is dropped: the converter would read past
  // what it holds.
  if (b.index < buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused >= frameBytes &&
      buffers[b.index].length >= frameBytes)
    converted = convertInto(converter.get(), source, static_cast<const uint8_t*>(buffers[b.index].address),
                            std::min<size_t>(b.bytesused, buffers[b.index].length), frame);
  // Queued again only after the conversion, since the driver may then overwrite it. Dropped frames
  // go back too, or the driver would run out of buffers to fill.
  if (ioctl(VIDIOC_QBUF, &b) != 0) {
    *error = errno;
    return Wait::Failed;
  }
  return converted ? Wait::Frame : Wait::Nothing;
}

// On failure `value` is left as it was and errno holds the reason.
bool Stream::get(uint32_t id, int32_t* value) {
  v4l2_control c{id, 0};
  if (ioctl(VIDIOC_G_CTRL, &c) != 0) return false;
  *value = c.value;
  return true;
}

bool Stream::set(uint32_t id, int32_t value) {
  v4l2_control c{id, value};
  if (ioctl(VIDIOC_S_CTRL, &c) == 0) return true;
  fnd::logf("Capture: the camera refused control %#x = %d: %s", id, value, std::strerror(errno));
  return false;
}

}  // namespace capture::webcam
