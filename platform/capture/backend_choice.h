#pragma once
// Which camera backend the editor runs on, chosen at start and looked at
// again whenever the camera screen opens.

#include <memory>

#include "platform/capture/backend.h"
#include "platform/capture/v4l2_system.h"

namespace capture {

// Which backend the editor's camera runs on: FOTAVIA_CAMERA=simulated or
// =v4l2 forces one, =fake:PHOTO runs the V4L2 backend on the fake webcam
// showing PHOTO; otherwise V4L2 when a capture device exists, the simulated
// camera when none does. The webcams are looked for through `system` (the
// kernel's; a test's fake).
std::shared_ptr<Backend> chooseBackend(std::shared_ptr<V4L2System> system = systemV4L2());

// Looks for the cameras again, as the camera screen does each time it opens
// (off the main thread: it probes the devices). Where the backend is
// chooseBackend's own choice, unforced, a webcam plugged in since the
// simulated camera was chosen takes its place, and the simulated camera
// comes back once no webcam is left.
void refreshCameras();

}  // namespace capture
