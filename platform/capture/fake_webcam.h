#pragma once
// A fake V4L2 webcam behind the system-call seam: it speaks the protocol of a
// typical UVC camera (capability query, format and frame-size lists, format
// negotiation, mmap'd buffers, poll, the usual controls with their ranges and
// menus) so that the V4L2 backend runs unchanged on a machine without one.
// Its frames are real photos, cut to the frame size, lit by its exposure,
// gain, bias and white balance and cropped by its zoom, sent as YUYV or as
// MJPEG. Its automatic exposure, white balance and focus report values of
// their own, as a camera's do.
//
// The V4L2 tests stand on it, and FOTAVIA_CAMERA=fake runs the editor's
// camera on it (see the README). Each open gives a real descriptor (an
// eventfd), so descriptor counts of the process see what the backend leaves
// open.

#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/v4l2_system.h"
#include "platform/dispatch/clock.h"

namespace gfx {
class Image;
}

namespace capture {

struct FakeControl {
  uint32_t id = 0;
  uint32_t type = V4L2_CTRL_TYPE_INTEGER;
  std::string name;
  int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  // Menus: the names (MENU) or values (INTEGER_MENU) of the items from
  // minimum on; an empty name is an item the control skips.
  std::vector<std::string> menuNames;
  std::vector<int64_t> menuValues;
  // V4L2_CTRL_FLAG_* as the query reports them; a read-only one refuses
  // every value.
  uint32_t flags = 0;
};

// Frame sizes as a range: from the minimum to the maximum in steps.
struct FakeStepwiseSizes {
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0, stepWidth = 1, stepHeight = 1;
};

struct FakeNode {
  std::string card = "Fake UVC Webcam";
  std::string busInfo = "usb-0000:00:14.0-1";
  // The driver's name: libv4lconvert trusts what a UVC camera lists and
  // asks any other driver about each format at each size.
  std::string driver = "uvcvideo";
  bool capture = true;  // false: a metadata node beside the capture one
  std::vector<uint32_t> pixelFormats{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
  std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1920, 1080}};
  std::vector<FakeControl> controls;
  // Set (a maximum above 0): the sizes are this range instead of the list.
  FakeStepwiseSizes stepwise;

  // ---- a driver that misbehaves
  // Buffers of this many bytes whatever the format needs (0: what it needs).
  size_t bufferBytes = 0;
  // Bytes per line reported beyond what a line holds.
  uint32_t extraBytesPerLine = 0;
  // The bytes a frame takes as the format reports them (0: what the fake's
  // own frames take).
  uint32_t sizeImage = 0;
  // The format list answers every index, its formats over and over (up to
  // 100 000 indices, so that a test of a reader without a bound ends).
  bool endlessFormats = false;
  // The buffer count a request is answered with (0: as asked, up to 8);
  // only the first 8 are real.
  uint32_t grantedBuffers = 0;
  // A buffer's query answers with the index asked plus this, naming a
  // buffer that was not asked for (or does not exist).
  uint32_t queriedIndexShift = 0;
  // Each start of streaming begins with this many dark frames, brightening
  // to the full picture, as a webcam's exposure settles.
  int darkFrames = 0;
  // Frames a second, at every size (a webcam in low light, or on a slow
  // USB link, sends only a few).
  double framesPerSecond = 30;

  // A webcam with the controls of a typical UVC camera: brightness, exposure
  // (manual or aperture priority, 100 us units), gain, exposure bias, white
  // balance (automatic and temperature), focus (automatic and absolute),
  // zoom, and a flash LED with flash (strobed on command) and torch.
  static FakeNode uvcWebcam();
  // The same with its sensitivity as a menu of ISO values (100 to 1600) with
  // an automatic mode of its own, in place of the gain.
  static FakeNode isoWebcam();
  // The same facing away from the user (its orientation control says back):
  // the backend's back camera.
  static FakeNode backWebcam();
  static FakeNode metadata();
};

class FakeWebcam final : public V4L2System {
 public:
  // The frames show these photos, the next one each 30 frames. A frame is
  // due each 1/framesPerSecond of `clock` (the process's clock when it is
  // made): on a test's virtual clock, frames come as the test moves it.
  static std::shared_ptr<FakeWebcam> create(std::vector<std::shared_ptr<gfx::Image>> photos,
                                            std::shared_ptr<dispatch::Clock> clock = dispatch::clock());
  FakeWebcam(std::vector<std::shared_ptr<gfx::Image>> photos, std::shared_ptr<dispatch::Clock> clock);
  ~FakeWebcam() override;

  // Adds /dev/video<n> (n counting from 0) and yields n.
  int addNode(FakeNode node);

  // ---- what can happen to a camera
  void setPermissionDenied(int node, bool denied);
  // Another program streams from it: formats and buffers cannot be set.
  void setBusy(int node, bool busy);
  // It streams but sends no frames.
  void setSilent(int node, bool silent);
  // Unplugging wakes a waiting poll with POLLERR and fails every call on the
  // descriptors open on it with ENODEV; plugging it back makes it openable.
  void setPlugged(int node, bool plugged);
  // The next `count` frames come flagged as damaged, their bytes garbage.
  void setErrorFrames(int node, int count);
  // The node is plugged in while the file at `path` exists (looked at when
  // the nodes are listed or opened): a hook to plug a webcam in and out of a
  // running editor.
  void plugWhileFileExists(int node, std::string path);

  // ---- what the backend did
  int openDescriptors() const;
  int mappedBuffers() const;
  bool isStreaming(int node) const;
  uint64_t framesSent(int node) const;
  // How often the flash was strobed (its light shows in the next frames).
  int strobes(int node) const;
  // The format last set (fourcc, width, height).
  uint32_t pixelFormat(int node) const;
  std::pair<int, int> frameSize(int node) const;
  // The frame size of each start of streaming, in order.
  std::vector<std::pair<int, int>> streamedSizes(int node) const;
  // A control's value as the device holds it (its automatic value when an
  // automatic mode owns it); 0 for a control it lacks.
  int32_t control(int node, uint32_t id) const;
  // The picture of the next frames, before conversion (RGB, 3 bytes a
  // pixel), for tests comparing what the backend draws.
  std::vector<uint8_t> pictureRGB(int node) const;
  // Opens asked for the node, those refused included.
  int openAttempts(int node) const;
  // Entries of the format list asked for (VIDIOC_ENUM_FMT calls).
  uint64_t formatEnumerations(int node) const;
  // Calls made on the node's descriptors (every ioctl, those refused
  // included).
  uint64_t calls(int node) const;
  // Waits until a poll of the node that began after this call has found no
  // frame to hand over at the clock's present time: whoever streams it has
  // taken every frame due so far and is waiting for the next. False when
  // nothing has the node open (or after `failsafeSeconds`, a hang).
  bool waitUntilIdle(int node, double failsafeSeconds = 120);

  // ---- V4L2System
  std::vector<std::string> deviceNodes() override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
  int munmap(void* address, size_t length) override;
  int poll(int fd, short events, int timeoutMs, short* revents) override;
  dispatch::TimePoint now() override;

 private:
  struct Node;
  struct Open {
    int node;
    uint64_t generation;  // of the node's plugging
  };
  Node* nodeOf(int fd, int* error);  // mutex_ held
  int ioctlLocked(Node& node, int fd, unsigned long request, void* arg);
  void followPlugFiles();  // mutex_ held
  bool openOn(int node) const;  // mutex_ held
  void setPluggedLocked(Node& node, bool plugged);
  void render(Node& node);  // the frame's bytes for the present controls
  std::vector<uint8_t> pictureLocked(const Node& node) const;
  int32_t valueLocked(const Node& node, uint32_t id) const;

  struct Photo {
    int width, height;
    std::vector<uint8_t> rgbx;
  };
  std::vector<Photo> photos_;
  const std::shared_ptr<dispatch::Clock> clock_;
  const bool virtualTime_;  // the clock moves only when told: its time is looked at often
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<int, Open> opens_;
  struct Mapping {
    std::shared_ptr<std::vector<uint8_t>> memory;
    size_t length;
  };
  std::map<void*, Mapping> mappings_;
};

}  // namespace capture
