#pragma once
// The V4L2 backend: the webcams the kernel knows, through their /dev/video
// nodes (capture nodes only; metadata nodes are skipped). libv4lconvert
// negotiates each camera's format and converts its frames (YUYV, MJPEG and
// the rest) to RGB. While a session runs a camera, one thread of its own
// streams it (mmap'd buffers, poll with a time-out), keeps the latest frame
// and is the only one to touch the device: the controls the session wants
// reach it there and the values it reads back come to the next drift.
//
// The picture is the camera's own frame, upright as it comes (landscape);
// the Format's still sides are given short side first so that the core's
// sensor mapping turns it upright. The streaming size is the one nearest
// 1280 x 720; a still is taken at the largest size the camera offers, then
// streaming goes back. A flash LED is set to flash and strobed for a still
// when the flash mode says so, and lit steadily as the torch.
//
// A camera shows as a front one unless its orientation control says it faces
// away from the user.
//
// A control the camera lacks is left out of its description: no focus modes
// but locked without focus controls, no custom exposure without an absolute
// exposure, a zoom of at most 1 without a zoom control, and so on.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/backend.h"
#include "platform/capture/v4l2_system.h"

namespace dispatch {
class Queue;
}

namespace capture {

class V4L2Backend final : public Backend, public std::enable_shared_from_this<V4L2Backend> {
 public:
  // No frame for this long while streaming is a fault.
  static constexpr double kFrameTimeoutSeconds = 2;

  // The cameras found through `system` now.
  static std::shared_ptr<V4L2Backend> create(std::shared_ptr<V4L2System> system = systemV4L2());
  explicit V4L2Backend(std::shared_ptr<V4L2System> system);
  ~V4L2Backend() override;

  // ---- for tests and the benchmark
  // Frames converted since the camera was created.
  uint64_t framesReceived(size_t index) const;
  // The size and fourcc the camera streams in now (0 when it does not).
  int streamWidth(size_t index) const;
  int streamHeight(size_t index) const;
  uint32_t streamPixelFormat(size_t index) const;

  // ---- Backend
  std::vector<DeviceDescription> devices() const override;
  void requestAccess(std::function<void(bool granted)> answer) override;
  bool openDevice(size_t index, std::string* error) override;
  bool lockForConfiguration(size_t index, std::string* error) override;
  void setRunning(size_t index, bool running) override;
  // A camera keeps its index for good: one found again (the same node and
  // bus) is the same camera, one gone stays in the list as not connected.
  void rescan() override;
  void drift(size_t index, DeviceState& state, double seconds) override;
  void drawPicture(size_t index, const DeviceState& state, double time, const PictureTarget& target) override;
  fnd::Data captureStill(size_t index, const DeviceState& state, double time, int width, int height) override;

  struct Camera;

 private:
  void stream(Camera& camera);  // the camera's thread
  // A fault: logged, the picture blanked, the session told.
  void report(Camera& camera, uint64_t run, const std::string& message);
  // Runs `tell` on the backend's queue, unless the camera has stopped or
  // started again since `run`.
  void tellSession(Camera& camera, uint64_t run, std::function<void(const Backend&, size_t)> tell);

  // The camera of that index (its address never changes), or nullptr.
  Camera* camera(size_t index) const;

  std::shared_ptr<V4L2System> system_;
  mutable std::mutex camerasMutex_;  // the list; each camera guards its own state
  std::vector<std::unique_ptr<Camera>> cameras_;
  std::shared_ptr<dispatch::Queue> queue_;
};

}  // namespace capture
