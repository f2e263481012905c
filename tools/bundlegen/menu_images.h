#pragma once
// The icons of the menus: the main menu bar, the six group menus, the two
// toolbars of the folding menu and the extra buttons of the confirm/cancel
// bar, each at @2x and @3x, found by the internal name as the action bar
// looks it up. Drawn as vector pictograms, so the same build makes the same
// bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// Adds "<name>@2x.png" and "<name>@3x.png" for every menu icon; one that
// cannot be drawn is left out (one log line), and the menus' icon test then
// finds it missing.
void addMenuImages(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
