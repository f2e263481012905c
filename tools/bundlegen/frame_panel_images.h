#pragma once
// The frame panel's pictures: its item icons (no frame, the sixteen shapes,
// the adaptive card and the four classic frames), the decoration icons, the
// pattern icons of the pattern callout, drawn with the filters' own shape
// and pattern generators, and the legacy frame panel's rows. Each at @2x and
// @3x, the same bytes every build.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

void addFramePanelImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
