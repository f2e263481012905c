#pragma once
// The eighteen analog-film looks of the bundle, "01.qtf" to "18.qtf": DIY
// filter files whose chains combine the filters of the system (preset
// looks, tone curves, fade, grain, colour sliders, and overlays of paper,
// grunge, light leaks and vignettes), each its own look. The files are
// written through the engine's own DIY file writer, from fixed settings, so
// the same build makes the same bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// Adds "01.qtf" to "18.qtf". A chain that cannot be written is left out
// (one log line), and the chain test then finds it missing.
void addFilmChains(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
