#pragma once
// What a /dev/video node offers, read within bounds however its driver
// answers: whether it is a capture device, the sizes it sends that convert
// to RGB (the streaming and still sizes chosen from them), the controls
// that can be set, and the description and state the core is given.

#include <map>
#include <optional>
#include <string>

#include "platform/capture/v4l2_camera.h"

namespace capture::webcam {

// What a node offers.
struct Probe {
  DeviceDescription description;
  bool denied = false;
  bool convertible = false;
  bool connected = true;  // found by the latest look (the backend's list lock)
  std::map<uint32_t, Control> controls;
  int streamWidth = 0, streamHeight = 0, stillWidth = 0, stillHeight = 0;
  int32_t autoExposure = -1;
};

// Reads what a node offers: nullopt for a node that is no capture device.
std::optional<Probe> probe(V4L2System& system, const std::string& path);

}  // namespace capture::webcam
