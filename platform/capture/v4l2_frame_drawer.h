#pragma once
// The webcam backend's per-frame work on its own, for the benchmark.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/capture/backend.h"

namespace capture {

// Converts and draws one frame as the backend does: the frame (`bytes` of
// fourcc `pixelFormat`, width x height) converted to RGB and mapped into the
// target. False when it does not convert.
class V4L2FrameDrawer {
 public:
  V4L2FrameDrawer();
  ~V4L2FrameDrawer();
  bool draw(uint32_t pixelFormat, int width, int height, const uint8_t* bytes, size_t size,
            const PictureTarget& target);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace capture
