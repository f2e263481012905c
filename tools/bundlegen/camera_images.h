#pragma once
// The camera screen's pictures: the control bar's item icons, the "Auto"
// button in its two looks, the camera switch, the shutter in its three
// sizes and the focus and exposure touch targets. Drawn as vector shapes at
// @2x and @3x.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

void addCameraImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
