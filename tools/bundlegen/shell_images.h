#pragma once
// The pictures the editor's shell draws from the bundle: the logo, the busy
// indicator's check mark and the icons of the confirm/cancel bar, each at
// @2x and @3x. Drawn as vector pictograms, so the same build makes the same
// bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// Adds "<name>@2x.png" and "<name>@3x.png" for every shell image; one that
// cannot be drawn is left out (one log line), and the bundle test then finds
// it missing.
void addShellImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
