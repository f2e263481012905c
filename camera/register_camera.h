#pragma once

// Registers the camera screen under "PXCameraViewController" and, when no
// camera backend is installed, installs the simulated camera. Calling it
// again is harmless.
void registerCameraClasses();
