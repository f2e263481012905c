#pragma once
// The pictograms of the reusable controls: the slider thumb, the choosing
// mark, the stand-in for a missing icon, the NEW mark, the highlight of an
// expandable group, the camera's timer and flash items and the state images
// of toolbar buttons. Each is drawn as vector shapes at @2x and @3x.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

void addControlsImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
