#include "platform/capture/backend_choice.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/capture/capture.h"
#include "platform/capture/fake_webcam.h"
#include "platform/capture/simulated.h"
#include "platform/capture/v4l2.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"

namespace capture {

namespace {
// The backend chooseBackend picked by itself (FOTAVIA_CAMERA unset), which
// refreshCameras may replace.
struct AutomaticChoice {
  std::mutex mutex;
  std::weak_ptr<Backend> backend;
  std::shared_ptr<V4L2System> system;  // where webcams are looked for
};
AutomaticChoice& automaticChoice() {
  static AutomaticChoice* choice = new AutomaticChoice;  // never destroyed: backends may outlive main
  return *choice;
}
}  // namespace

std::shared_ptr<Backend> chooseBackend(std::shared_ptr<V4L2System> system) {
  const char* forced = std::getenv("FOTAVIA_CAMERA");
  const std::string choice = forced ? forced : "";
  if (choice == "simulated") return SimulatedBackend::create();
  if (choice.rfind("fake", 0) == 0) {
    const std::string photo = choice.size() > 5 && choice[4] == ':' ? choice.substr(5) : "";
    auto image = photo.empty() ? nullptr : gfx::decodeImageFile(photo);
    if (!image) fnd::logf("Capture: FOTAVIA_CAMERA=fake:PHOTO needs a photo that reads (%s)", photo.c_str());
    auto fake = FakeWebcam::create({image});
    fake->addNode(FakeNode::uvcWebcam());
    fake->addNode(FakeNode::metadata());
    // A second webcam to plug in and out of the running editor, facing away
    // (so the screen offers the switch to it): there while the file
    // FOTAVIA_FAKE_PLUG names exists.
    if (const char* plug = std::getenv("FOTAVIA_FAKE_PLUG"); plug && *plug) {
      fake->plugWhileFileExists(fake->addNode(FakeNode::backWebcam()), plug);
    }
    return V4L2Backend::create(fake);
  }
  auto v4l2 = V4L2Backend::create(system);
  if (choice == "v4l2") return v4l2;
  if (!choice.empty()) fnd::logf("Capture: FOTAVIA_CAMERA=%s is not known (simulated, v4l2, fake:PHOTO)", choice.c_str());
  std::shared_ptr<Backend> chosen = v4l2;
  if (v4l2->devices().empty()) chosen = SimulatedBackend::create();
  std::lock_guard lock(automaticChoice().mutex);
  automaticChoice().backend = chosen;
  automaticChoice().system = std::move(system);
  return chosen;
}

void refreshCameras() {
  const auto current = backend();
  bool automatic;
  std::shared_ptr<V4L2System> system;
  {
    std::lock_guard lock(automaticChoice().mutex);
    automatic = current && automaticChoice().backend.lock() == current;
    system = automaticChoice().system;
  }
  if (automatic) {
    std::shared_ptr<Backend> replacement;
    if (const auto webcams = std::dynamic_pointer_cast<V4L2Backend>(current)) {
      // One look at the nodes serves both the device list and the choice
      // (each probe is a round of a webcam's USB control exchanges).
      refreshDevices();
      const auto list = webcams->devices();
      if (std::none_of(list.begin(), list.end(), [](const DeviceDescription& d) { return d.connected; }))
        replacement = SimulatedBackend::create();
      else
        return;
    } else if (auto found = V4L2Backend::create(system); !found->devices().empty()) {
      replacement = found;
    }
    if (replacement) {
      {
        std::lock_guard lock(automaticChoice().mutex);
        automaticChoice().backend = replacement;
      }
      setBackend(replacement);
      return;
    }
  }
  refreshDevices();
}

}  // namespace capture
