/*
 * Runs the conversion and drawing steps without a camera, on a fake webcam opened just to give the
 * converter a device to query. All draws of one object share its converter and frame buffer, so
 * they must not overlap.
 */
#include "platform/capture/v4l2_frame_drawer.h"

#include <fcntl.h>

#include "platform/capture/fake_webcam.h"
#include "platform/capture/v4l2_frames.h"

namespace capture {

struct V4L2FrameDrawer::State {
  // The converter wants a device to ask: a fake webcam offering both formats.
  std::shared_ptr<FakeWebcam> device = [] {
    auto fake = FakeWebcam::create({});
    fake->addNode(FakeNode::uvcWebcam());
    return fake;
  }();
  int fd = device->open("/dev/video0", O_RDWR);
  webcam::SeamDevice seam{device.get()};
  webcam::Converter converter = webcam::seamConverter(fd, &seam);
  webcam::Frame frame;
  ~State() {
    // Released by hand, as members are destroyed only after this body, when `fd` would already be
    // closed.
    converter.reset();
    device->close(fd);
  }
};

V4L2FrameDrawer::V4L2FrameDrawer() : state_(std::make_unique<State>()) {}
V4L2FrameDrawer::~V4L2FrameDrawer() = default;

bool V4L2FrameDrawer::draw(uint32_t pixelFormat, int width, int height, const uint8_t* bytes, size_t size,
                           const PictureTarget& target) {
  if (!state_->converter) return false;
  // YUYV packs two bytes a pixel, so 1280 pixels make rows of 2560 bytes; other formats pass 0 for
  // the row length.
  const v4l2_format source = webcam::captureFormat(width, height, pixelFormat,
                                                   pixelFormat == V4L2_PIX_FMT_YUYV ? width * 2 : 0, uint32_t(size));
  if (!webcam::convertInto(state_->converter.get(), source, bytes, size, state_->frame)) return false;
  webcam::drawFrame(state_->frame, target);
  return true;
}

}  // namespace capture
