#pragma once
// What the session wants, sent to a camera's controls; the flash fired and
// put out for a still; the values the automatic modes choose, read back.
// Only the camera's streaming thread calls these.

#include <optional>

#include "platform/capture/v4l2_camera.h"
#include "platform/capture/v4l2_stream.h"

namespace capture::webcam {

// Sends to the camera what the session wants and `applied` does not hold yet.
void apply(V4L2Backend::Camera& c, Stream& s, const DeviceState& want, std::optional<DeviceState>& applied);
// Whether a still taken with `want` fires the flash: always when it is on,
// in dim light (a sensitivity of ISO 400 or more) when it is automatic;
// never while the torch is lit.
bool flashFires(const V4L2Backend::Camera& c, const DeviceState& want);
// The LED set to flash and, where the camera strobes on command, strobed
// now, for the frame that follows.
void fireFlash(const V4L2Backend::Camera& c, Stream& s);
// The flash put out and the LED back to what the session wants of it.
void endFlash(const V4L2Backend::Camera& c, Stream& s, const DeviceState& want);
// Reads the values the automatic modes choose.
V4L2Backend::Camera::ReadBack readBack(V4L2Backend::Camera& c, Stream& s, const DeviceState& want);

}  // namespace capture::webcam
