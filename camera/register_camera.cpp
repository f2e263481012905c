/*
 * Fills the backend slot before the screen's factory is added, keeping a backend that was set
 * earlier; the factory builds a new controller on each call.
 */
#include "camera/register_camera.h"

#include <memory>

#include "camera/camera_view_controller.h"
#include "platform/capture/backend.h"
#include "platform/capture/backend_choice.h"
#include "platform/foundation/class_registry.h"

void registerCameraClasses() {
  if (!capture::backend()) capture::setBackend(capture::chooseBackend());
  fnd::ClassRegistry<PXImagePickerScreen>::shared().add("PXCameraViewController",
                                                        [] { return std::make_shared<PXCameraViewController>(); });
}
